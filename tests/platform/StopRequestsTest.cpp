/*
 * Checks the watcher that turns SIGTERM and SIGINT into calls of a function. The first test
 * installs handlers of its own, sees that they stay silent while the watcher lives, and that they
 * are called again once it is gone. The second needs a forked child, because a repeated request
 * ends the process; the child reports the first request through a pipe and the parent reads how it
 * died. Signal handlers belong to the whole process, so the tests must not leave a watcher behind.
 */
#include "platform/StopRequests.h"

#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using Vantor::platform::StopRequestWatcher;

namespace {

// Atomic because a signal handler changes it.
std::atomic<int> gOwnHandlerCalls{0};
extern "C" void countCall(int) { ++gOwnHandlerCalls; }

TEST(StopRequestsTest, TheWatcherHearsEachKindAndGivesTheSignalsBackWhenItEnds)
{
    struct sigaction own {}, previous {};
    own.sa_handler = &countCall;
    ::sigemptyset(&own.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &own, &previous), 0);
    ASSERT_EQ(::sigaction(SIGINT, &own, nullptr), 0);
    {
        // Declared before the watcher and so destroyed after it: the callback holds references to
        // both counters.
        std::atomic<int> interrupts{0}, terminations{0};
        const auto watcher = StopRequestWatcher::start([&](int number) {
            ++(number == SIGINT ? interrupts : terminations);
        });
        ASSERT_NE(watcher, nullptr);
        EXPECT_EQ(StopRequestWatcher::start([](int) {}), nullptr) << "signals are the process's: one watcher";

        // One signal of each kind and no more, since a second of the same kind would end the test
        // program.
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        // The callback need not have run when raise returns, so the counters are polled.
        EXPECT_TRUE(Vantor::test::waitFor([&] { return interrupts == 1 && terminations == 1; },
                                          std::chrono::seconds(10)));
        EXPECT_EQ(gOwnHandlerCalls, 0);
    }
    // Gone: the handlers installed before it are back, and a new watcher may start.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    // One call for each signal raised after the block. No waiting is needed, as raise returns
    // after an ordinary handler has run.
    EXPECT_EQ(gOwnHandlerCalls, 2);
    EXPECT_NE(StopRequestWatcher::start([](int) {}), nullptr);
    ::sigaction(SIGTERM, &previous, nullptr);
    ::sigaction(SIGINT, &previous, nullptr);
}

// In a child process of its own: the second Ctrl+C must end it.
TEST(StopRequestsTest, ASecondRequestOfTheSameKindEndsTheProcess)
{
    int heard[2];
    ASSERT_EQ(::pipe(heard), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(heard[0]);
        std::atomic<bool> first{false};
        const auto watcher = StopRequestWatcher::start([&](int number) {
            const unsigned char byte = static_cast<unsigned char>(number);
            // The byte goes out before the flag is set. The flag releases the second SIGINT, which
            // kills the child, so the other order could lose the report.
            [[maybe_unused]] const ssize_t written = ::write(heard[1], &byte, 1);
            first = true;
        });
        ::raise(SIGINT);
        while (!first)
            std::this_thread::yield();
        ::raise(SIGINT);
        ::_exit(0); // reached only when the second request was swallowed
    }
    ::close(heard[1]);
    unsigned char number = 0;
    // The parent has closed its own writing end, so a child that dies without reporting gives 0
    // here instead of blocking the read.
    EXPECT_EQ(::read(heard[0], &number, 1), 1);
    EXPECT_EQ(number, SIGINT);
    ::close(heard[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by the signal itself is required; an exit, even with a failure code, does not count.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
}

} // namespace
