#include "platform/StopRequests.h"

#include <windows.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

namespace Vantor::platform {

namespace {

// The system calls the console control routine on a thread of its own, so
// the handler is called from there directly; the watcher's end waits for
// the calls under way.
std::mutex gMutex;
std::condition_variable gCallEnded;
StopRequestWatcher::Handler gHandler;
int gCallsUnderWay = 0;
bool gInterruptHeard = false;
bool gTerminateHeard = false;

BOOL WINAPI onConsoleControl(DWORD type)
{
    const int number = type == CTRL_C_EVENT ? SIGINT : SIGTERM;
    StopRequestWatcher::Handler handler;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        bool& heard = number == SIGINT ? gInterruptHeard : gTerminateHeard;
        // A second request of a kind goes to the system's own handling.
        if (!gHandler || heard)
            return FALSE;
        heard = true;
        handler = gHandler;
        ++gCallsUnderWay;
    }
    handler(number);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        --gCallsUnderWay;
    }
    gCallEnded.notify_all();
    return TRUE;
}

class ConsoleControlWatcher final : public StopRequestWatcher {
public:
    ~ConsoleControlWatcher() override
    {
        ::SetConsoleCtrlHandler(&onConsoleControl, FALSE);
        std::unique_lock<std::mutex> lock(gMutex);
        gHandler = nullptr;
        gCallEnded.wait(lock, [] { return gCallsUnderWay == 0; });
    }
};

} // namespace

std::unique_ptr<StopRequestWatcher> StopRequestWatcher::start(Handler handler)
{
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gHandler)
            return nullptr;
        gHandler = std::move(handler);
        gInterruptHeard = false;
        gTerminateHeard = false;
    }
    if (!::SetConsoleCtrlHandler(&onConsoleControl, TRUE)) {
        std::lock_guard<std::mutex> lock(gMutex);
        gHandler = nullptr;
        return nullptr;
    }
    return std::make_unique<ConsoleControlWatcher>();
}

} // namespace Vantor::platform
