#pragma once

#include "support/ScopedEnvironment.h"

#include <string>

namespace Vantor::test {

// Makes the user's locale the one named, as the system spells it
// ("pt_BR.UTF-8"), for the lifetime of the object: POSIX takes it from
// LC_ALL, LC_MESSAGES and LANG. A Windows program cannot change its own user
// locale; under wine it follows the Unix environment wine was started with,
// so there the test's runner arranges it (PortableTests.cmake) and this
// changes nothing.
class ScopedUserLocale {
public:
    explicit ScopedUserLocale(const std::string& name);

private:
    ScopedEnvironment environment_;
};

} // namespace Vantor::test
