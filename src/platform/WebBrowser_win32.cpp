#include "platform/WebBrowser.h"
#include "platform/WideText_win32.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace Vantor::platform::detail {

bool launchWebBrowser(const std::string& utf8Address)
{
    const std::wstring address = widen(utf8Address);
    // Values above 32 mean the shell started the handler.
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

} // namespace Vantor::platform::detail
