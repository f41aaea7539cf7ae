#pragma once

#include <map>
#include <optional>
#include <string>

namespace Vantor::test {

// Sets or unsets environment variables for the lifetime of the object and
// puts the previous values back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    ScopedEnvironment& set(const std::string& name, const std::string& value);
    ScopedEnvironment& unset(const std::string& name);
    // Clears every variable through which the system names a proxy, so a
    // test talks to its loopback servers directly.
    ScopedEnvironment& withoutSystemProxy();

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> previous_;
};

} // namespace Vantor::test
