#include "platform/StopRequests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace Vantor::platform {

namespace {

// The write end of the live watcher's pipe; the signal handler may only make
// async-signal-safe calls, so it passes the number on as one byte.
std::atomic<int> gSignalPipe{-1};
std::atomic<bool> gWatching{false};

extern "C" void passSignalOn(int number)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    const int pipe = gSignalPipe.load();
    if (pipe >= 0) {
        // A full pipe already holds requests enough: nothing to do then.
        [[maybe_unused]] const ssize_t written = ::write(pipe, &byte, 1);
    }
    errno = savedErrno;
}

class SignalPipeWatcher final : public StopRequestWatcher {
public:
    SignalPipeWatcher(Handler handler, const int (&pipe)[2])
        : handler_(std::move(handler)), readEnd_(pipe[0]), writeEnd_(pipe[1])
    {
        gSignalPipe = writeEnd_;
        struct sigaction action {};
        action.sa_handler = &passSignalOn;
        ::sigemptyset(&action.sa_mask);
        // Once per kind: the next request finds the system's own handling.
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(SIGINT, &action, &previousInterrupt_);
        ::sigaction(SIGTERM, &action, &previousTerminate_);
        thread_ = std::thread([this] { listen(); });
    }

    ~SignalPipeWatcher() override
    {
        ::sigaction(SIGINT, &previousInterrupt_, nullptr);
        ::sigaction(SIGTERM, &previousTerminate_, nullptr);
        gSignalPipe = -1;
        const unsigned char end = 0;
        while (::write(writeEnd_, &end, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        ::close(readEnd_);
        ::close(writeEnd_);
        gWatching = false;
    }

private:
    void listen()
    {
        for (;;) {
            unsigned char number = 0;
            const ssize_t got = ::read(readEnd_, &number, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 1 || number == 0)
                return;
            handler_(number);
        }
    }

    Handler handler_;
    int readEnd_;
    int writeEnd_;
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
    std::thread thread_;
};

} // namespace

std::unique_ptr<StopRequestWatcher> StopRequestWatcher::start(Handler handler)
{
    if (gWatching.exchange(true))
        return nullptr;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        gWatching = false;
        return nullptr;
    }
    return std::make_unique<SignalPipeWatcher>(std::move(handler), pipe);
}

} // namespace Vantor::platform
