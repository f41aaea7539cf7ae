/*
 * Reads and changes the environment through the C runtime's wide functions, converting names and
 * values on the way in and out.
 */
#include "support/platform/EnvironmentVariables.h"

#include "platform/WideText_win32.h"

#include <stdlib.h>

namespace Vantor::test {

std::optional<std::string> environmentVariable(const std::string& name)
{
    const wchar_t* value = ::_wgetenv(Vantor::platform::detail::widen(name).c_str());
    return value != nullptr ? std::optional<std::string>(Vantor::platform::detail::narrow(value)) : std::nullopt;
}

// _wputenv_s changes the system's copy too.
void setEnvironmentVariable(const std::string& name, const std::string& value)
{
    ::_wputenv_s(Vantor::platform::detail::widen(name).c_str(), Vantor::platform::detail::widen(value).c_str());
}

// The runtime removes a variable when it is given an empty value, so setting one to empty text
// also unsets it.
void unsetEnvironmentVariable(const std::string& name)
{
    ::_wputenv_s(Vantor::platform::detail::widen(name).c_str(), L"");
}

} // namespace Vantor::test
