#pragma once

#include <memory>
#include <string>

namespace Vantor::platform {

// A named lock that one process of the user's session holds at a time, like
// a named system mutex: held while its owner lives, given back by the system
// when the owner ends in any way (even killed), never passed on to the
// programs it starts.
class SingleInstanceLock {
public:
    // Tries once, without waiting. Nothing when the lock cannot be had (held
    // by another instance, or the system refused).
    static std::unique_ptr<SingleInstanceLock> tryAcquire(const std::string& utf8Name);

    virtual ~SingleInstanceLock() = default; // releases the lock

protected:
    SingleInstanceLock() = default;
};

} // namespace Vantor::platform
