#pragma once

#include <cstdint>

namespace Vantor {

// Hears from a watchdog, on the watchdog's thread.
class WatchDogListener {
public:
    virtual ~WatchDogListener() = default;
    // seconds: whole seconds since the last progress.
    virtual void onBlocked(int32_t seconds) = 0;
    virtual void onUnblocked() = 0;
};

} // namespace Vantor
