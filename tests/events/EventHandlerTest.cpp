/*
 * Drives an EventHandler through a recording subclass: the loop runs on its own thread while the
 * test thread posts events, queues functions and requests stops. What the loop handles is appended
 * to a mutex-guarded list of strings, which the test thread polls until it reaches an expected
 * length and then compares as a whole, so order, omissions and extras are checked together. Hooks
 * have to be set before the loop starts, because they are read on the loop thread without a lock.
 */
#include "events/EventHandler.h"

#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <boost/thread/exceptions.hpp>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Vantor;
using Vantor::test::waitFor;

namespace {

// Records what it handles, and on which thread; can be told to throw.
class RecordingHandler : public EventHandler {
public:
    // Returns a copy made under the lock, so a test can poll it while the loop thread is still
    // appending.
    std::vector<std::string> seen() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }
    void record(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        seen_.push_back(what);
    }
    std::function<void(const EventPtr&)> onEvent;
    std::function<void()> onStopHook;
    std::thread::id handlerThread;

protected:
    void handleEvent(EventPtr event) override
    {
        // Written before record() takes the mutex: a test that has seen the entry through seen()
        // can then read this unguarded field without a race.
        handlerThread = std::this_thread::get_id();
        record("event " + std::to_string(event->kind));
        // Runs after the entry is recorded, so an event whose hook blocks or throws still shows up
        // in seen().
        if (onEvent)
            onEvent(event);
    }
    void onStart() override { record("start"); }
    void onStop() override
    {
        record("stop");
        if (onStopHook)
            onStopHook();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
};

class EventHandlerTest : public ::testing::Test {
protected:
    // loopThreadId is set before run() is entered, so it is valid once isRunning() is true. The
    // assertion only leaves this helper, not the calling test.
    void startLoop()
    {
        loop = std::thread([this] {
            loopThreadId = std::this_thread::get_id();
            handler.run(20);
        });
        ASSERT_TRUE(waitFor([this] { return handler.isRunning(); }, std::chrono::seconds(5)));
    }
    void TearDown() override
    {
        // Also reached after a failed assertion, when the loop may still be running. Destroying a
        // joinable std::thread would terminate the process.
        handler.stop();
        if (loop.joinable())
            loop.join();
    }

    // Declared before the log, whose path is built from it.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    RecordingHandler handler;
    std::thread loop;
    std::thread::id loopThreadId;
};

TEST_F(EventHandlerTest, HandlesEventsInOrderOnTheLoopThread)
{
    EXPECT_FALSE(handler.isRunning());
    startLoop();
    for (int kind : {11, 12, 20})
        handler.postEvent(std::make_shared<Event>(kind));
    // Four entries: "start" and three events.
    ASSERT_TRUE(waitFor([this] { return handler.seen().size() == 4; }, std::chrono::seconds(5)));
    EXPECT_EQ(handler.seen(), (std::vector<std::string>{"start", "event 11", "event 12", "event 20"}));
    EXPECT_EQ(handler.handlerThread, loopThreadId);
}

TEST_F(EventHandlerTest, StopDrainsWhatCameBeforeAndDropsWhatComesAfter)
{
    // The first event holds the loop while more are posted and the stop is requested.
    std::atomic<bool> release{false};
    // Starts as true, so the final check fails if event 2 is never handled.
    std::atomic<bool> runningDuringDrain{true};
    handler.onEvent = [&](const EventPtr& event) {
        if (event->kind == 1)
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (event->kind == 2)
            runningDuringDrain = handler.isRunning();
    };
    startLoop();
    handler.postEvent(std::make_shared<Event>(1));
    // Once "event 1" is recorded the loop is held by its hook, so event 2 and the stop both arrive
    // while it is busy.
    ASSERT_TRUE(waitFor([this] { return handler.seen().size() == 2; }, std::chrono::seconds(5)));
    handler.postEvent(std::make_shared<Event>(2));
    handler.stop();
    EXPECT_FALSE(handler.isRunning()) << "false as soon as the stop is asked for";
    handler.postEvent(std::make_shared<Event>(3));
    release = true;
    // After the join nothing more can be recorded, so the list needs no polling.
    loop.join();

    EXPECT_EQ(handler.seen(), (std::vector<std::string>{"start", "event 1", "event 2", "stop"}));
    EXPECT_FALSE(runningDuringDrain);
}

TEST_F(EventHandlerTest, ExecuteInThreadKeepsOrderFromEitherSide)
{
    startLoop();
    // From another thread: behind what is already queued.
    handler.postEvent(std::make_shared<Event>(7));
    handler.executeInThread([this] {
        handler.record("function on " + std::string(std::this_thread::get_id() == loopThreadId ? "loop" : "other"));
        // From the loop thread: at once, ahead of the event queued just now.
        handler.postEvent(std::make_shared<Event>(8));
        // Runs inside the outer function, hence "nested function" precedes "event 8" although that
        // event was posted first.
        handler.executeInThread([this] { handler.record("nested function"); });
    });
    ASSERT_TRUE(waitFor([this] { return handler.seen().size() == 5; }, std::chrono::seconds(5)));
    EXPECT_EQ(handler.seen(), (std::vector<std::string>{"start", "event 7", "function on loop", "nested function",
                                                        "event 8"}));
}

TEST_F(EventHandlerTest, EscapingExceptionsAreLoggedAndTheLoopGoesOn)
{
    struct Case {
        std::function<void()> raise;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {[] { throw 42; }, {"Exception catchee dans la boucle d'event de l'EventHandler : 42"}},
        {[] { throw "narrow"; }, {"Exception catchee dans la boucle d'event de l'EventHandler : narrow"}},
        {[] { throw L"wide"; }, {"Exception catchee dans la boucle d'event de l'EventHandler wide"}},
        {[] { throw boost::thread_interrupted(); }, {"Exception catchee - Thread interrompu"}},
        {[] { throw std::runtime_error("caf\xC3\xA9"); },
         {"std::Exception catchee dans la boucle d'event de l'EventHandler", "Exception : caf\xC3\xA9"}},
        {[] { throw 1.5; }, {"std::Exception catchee dans la boucle d'event de l'EventHandler - aucune information"}},
    };
    // Kind 40 + i raises case i, so 42 throws the wide string; kind 100 is outside the range and
    // is merely recorded.
    handler.onEvent = [&cases](const EventPtr& event) {
        if (event->kind >= 40 && event->kind < 100)
            cases[static_cast<size_t>(event->kind - 40)].raise();
    };
    startLoop();
    std::vector<std::string> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        handler.postEvent(std::make_shared<Event>(static_cast<int32_t>(40 + i)));
        expected.insert(expected.end(), cases[i].lines.begin(), cases[i].lines.end());
    }
    // A throwing function leaves no entry in seen(). Event 100, queued behind it, shows that the
    // loop survived and that the earlier errors have been dealt with.
    handler.executeInThread([] { throw 7; });
    expected.push_back("Exception catchee dans la boucle d'event de l'EventHandler : 7");
    handler.postEvent(std::make_shared<Event>(100));
    // Eight entries: "start", six throwing events and event 100.
    ASSERT_TRUE(waitFor([this] { return handler.seen().size() == 8; }, std::chrono::seconds(5)));
    EXPECT_EQ(handler.seen().back(), "event 100");
    EXPECT_EQ(log.messages("ERROR"), expected);
}

TEST_F(EventHandlerTest, RunsAgainAfterAStop)
{
    startLoop();
    handler.stop();
    // Needed before startLoop() assigns a new thread, since assigning over a joinable std::thread
    // terminates the process.
    loop.join();
    startLoop();
    handler.postEvent(std::make_shared<EventTemplate<bool>>(EVENT_QUIT_REQUEST, true));
    // The list is not cleared between runs, so the first run's "start" and "stop" count towards
    // the four.
    ASSERT_TRUE(waitFor([this] { return handler.seen().size() == 4; }, std::chrono::seconds(5)));
    EXPECT_EQ(handler.seen(), (std::vector<std::string>{"start", "stop", "start", "event 3"}));
}

} // namespace
