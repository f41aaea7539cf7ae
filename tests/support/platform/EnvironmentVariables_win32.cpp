#include "support/platform/EnvironmentVariables.h"

#include "support/platform/WideText.h"

#include <stdlib.h>

namespace Vantor::test {

std::optional<std::string> environmentVariable(const std::string& name)
{
    const wchar_t* value = ::_wgetenv(widened(name).c_str());
    return value != nullptr ? std::optional<std::string>(narrowed(value)) : std::nullopt;
}

// _wputenv_s changes the system's copy too.
void setEnvironmentVariable(const std::string& name, const std::string& value)
{
    ::_wputenv_s(widened(name).c_str(), widened(value).c_str());
}

void unsetEnvironmentVariable(const std::string& name)
{
    ::_wputenv_s(widened(name).c_str(), L"");
}

} // namespace Vantor::test
