/*
 * Changes environment variables for a while, noting each one's earlier state before its first
 * change and restoring it on destruction.
 */
#include "support/ScopedEnvironment.h"

#include "support/platform/EnvironmentVariables.h"

namespace Vantor::test {

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : previous_) {
        // A variable that did not exist before is removed again, not left behind empty.
        if (value)
            setEnvironmentVariable(name, *value);
        else
            unsetEnvironmentVariable(name);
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
    // Only the first state counts: setting a variable to "1" and then "2" must still restore what
    // was there before "1".
    if (previous_.count(name) > 0)
        return;
    previous_[name] = environmentVariable(name);
}

ScopedEnvironment& ScopedEnvironment::set(const std::string& name, const std::string& value)
{
    remember(name);
    setEnvironmentVariable(name, value);
    return *this;
}

ScopedEnvironment& ScopedEnvironment::unset(const std::string& name)
{
    remember(name);
    unsetEnvironmentVariable(name);
    return *this;
}

} // namespace Vantor::test
