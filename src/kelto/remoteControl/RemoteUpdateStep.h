#pragma once

#include <cstdint>

namespace Vantor {

// The steps of a component update that the game asked for, as the front end
// hears them (event kind 22).
struct RemoteUpdateStep {
    enum e : int32_t {
        STARTED = 0,
        FAILED = 1,
        FINISHED = 2,
    };
};

} // namespace Vantor
