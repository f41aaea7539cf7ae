#pragma once

#include <cstdint>

namespace Vantor {

// What a request to update a component or the updater itself did. The values
// are those the program has always passed around.
enum UpdateRequestResult : int32_t {
    UPDATE_REQUEST_STARTED = 0,
    // Already running: the listener was added to the run under way.
    UPDATE_REQUEST_ALREADY_RUNNING = 1,
    // Nothing started: an unknown component, nothing to update, or too little
    // disk space (the listener then hears updateFailed).
    UPDATE_REQUEST_NOT_STARTED = 2,
};

} // namespace Vantor
