#pragma once

#include <memory>
#include <string>

namespace Vantor::test {

// Arranges the current user's proxy setting where the system keeps it (the
// conventional variables on POSIX, the user's Internet settings in the
// registry on Windows) and puts back what was there when destroyed.
class ScopedUserProxy {
public:
    ScopedUserProxy();
    ~ScopedUserProxy();
    ScopedUserProxy(const ScopedUserProxy&) = delete;
    ScopedUserProxy& operator=(const ScopedUserProxy&) = delete;

    void enable(const std::string& server);
    // The server stays named but unused; POSIX has no such state and
    // names none.
    void disable(const std::string& server);
    // No setting at all.
    void remove();

private:
    class Saved;
    std::unique_ptr<Saved> saved_;
};

} // namespace Vantor::test
