#pragma once

#include <functional>
#include <memory>

namespace Vantor::platform {

// The system's requests that the program stop: SIGINT (Ctrl+C) and SIGTERM
// on POSIX; Ctrl+C, Ctrl+Break, the console window's closing, log-off and
// shut-down on Windows. While a watcher lives, the first request of each
// kind no longer ends the process: its handler hears it instead, on a thread
// that is not the program's main thread, and the program stops the way it
// chooses. A second request of the same kind ends the process as the system
// would have, so that a program that cannot stop is still ended.
class StopRequestWatcher {
public:
    // Receives the request as a POSIX signal number: SIGINT (2) for Ctrl+C,
    // SIGTERM (15) for any other, on every system.
    using Handler = std::function<void(int signalNumber)>;

    // Requests are process-wide: one watcher at a time. Nothing when one
    // already lives or the system refused.
    static std::unique_ptr<StopRequestWatcher> start(Handler handler);

    // Gives the requests back to the system's own handling; a handler call
    // under way ends first.
    virtual ~StopRequestWatcher() = default;

    StopRequestWatcher(const StopRequestWatcher&) = delete;
    StopRequestWatcher& operator=(const StopRequestWatcher&) = delete;

protected:
    StopRequestWatcher() = default;
};

} // namespace Vantor::platform
