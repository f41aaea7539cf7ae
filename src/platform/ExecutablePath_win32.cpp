/*
 * Asks Windows for the module path, using a fixed buffer.
 */
#include "platform/ExecutablePath.h"

#include <windows.h>

namespace Vantor::platform {

boost::filesystem::path currentExecutablePath()
{
    wchar_t buffer[4096];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, 4096);
    // A length of 4096 means the path was cut, so it is discarded.
    if (length == 0 || length >= 4096)
        return {};
    return boost::filesystem::path(std::wstring(buffer, length));
}

} // namespace Vantor::platform
