#include "core/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

using namespace Vantor;

namespace {

// A body that honours interruption ends at the next interruption point:
// stop() collects it and nothing is left behind.
TEST(WorkerThreadTest, StopEndsAnInterruptibleBody)
{
    WorkerThread worker;
    std::promise<void> started;
    std::atomic<bool> interrupted{false};
    worker.start([&] {
        started.set_value();
        try {
            boost::this_thread::sleep_for(boost::chrono::hours(1));
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    started.get_future().wait();
    EXPECT_TRUE(worker.stop(std::chrono::seconds(30)));
    EXPECT_TRUE(interrupted);
    EXPECT_FALSE(worker.joinable());
    EXPECT_TRUE(worker.join(std::chrono::milliseconds(0))) << "nothing left to wait for";
}

// A body deaf to interruption is left to finish alone: the owner hears it
// did not end, and neither it nor the worker's destruction waits for it.
TEST(WorkerThreadTest, ABodyThatDoesNotEndInTimeIsDetached)
{
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    {
        WorkerThread worker;
        worker.start([released, &finished] {
            boost::this_thread::disable_interruption deaf;
            released.wait();
            finished.set_value();
        });
        EXPECT_FALSE(worker.join(std::chrono::milliseconds(1)));
        EXPECT_TRUE(worker.joinable()) << "a wait that timed out keeps the thread";
        EXPECT_FALSE(worker.stop(std::chrono::milliseconds(1)));
        EXPECT_FALSE(worker.joinable());
    }
    release->set_value();
    done.wait();
}

// The worker may end its own life: join() on its own thread detaches
// instead of waiting for itself, and isCurrent() tells it where it runs.
TEST(WorkerThreadTest, TheWorkerMayJoinItself)
{
    WorkerThread worker;
    std::promise<bool> wasCurrent;
    std::future<bool> answer = wasCurrent.get_future();
    std::promise<void> joined;
    std::future<void> selfJoined = joined.get_future();
    worker.start([&] {
        wasCurrent.set_value(worker.isCurrent());
        worker.join();
        joined.set_value();
    });
    EXPECT_TRUE(answer.get());
    selfJoined.wait();
    EXPECT_FALSE(worker.isCurrent());
    EXPECT_FALSE(worker.joinable());
}

// A second start waits for the first body: two runs never overlap.
TEST(WorkerThreadTest, StartWaitsForTheEarlierThread)
{
    WorkerThread worker;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    auto body = [&] {
        if (++running > 1)
            overlapped = true;
        boost::this_thread::yield();
        --running;
    };
    for (int i = 0; i < 20; ++i)
        worker.start(body);
    worker.join();
    EXPECT_FALSE(overlapped);
}

} // namespace
