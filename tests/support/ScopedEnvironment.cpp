#include "support/ScopedEnvironment.h"

#include <cstdlib>

namespace Vantor::test {

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : previous_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

ScopedEnvironment& ScopedEnvironment::withoutSystemProxy()
{
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY", "no_proxy"})
        unset(name);
    return *this;
}

void ScopedEnvironment::remember(const std::string& name)
{
    if (previous_.count(name) > 0)
        return;
    const char* value = std::getenv(name.c_str());
    previous_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

ScopedEnvironment& ScopedEnvironment::set(const std::string& name, const std::string& value)
{
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
}

ScopedEnvironment& ScopedEnvironment::unset(const std::string& name)
{
    remember(name);
    ::unsetenv(name.c_str());
    return *this;
}

} // namespace Vantor::test
