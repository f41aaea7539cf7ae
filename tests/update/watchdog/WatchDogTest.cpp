#include "update/watchdog/WatchDog.h"

#include "core/Options.h"
#include "update/Component.h"
#include "support/LogCapture.h"
#include "support/OptionsSandbox.h"
#include "support/TestSandbox.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace pt = boost::posix_time;
using namespace Vantor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const pt::ptime kStart(boost::gregorian::date(2024, boost::gregorian::Mar, 1), pt::hours(12));

// A clock that moves only while the watchdog sleeps, and then only by the
// tick it asked for, one tick at a time when the test lets it. The sleep
// waits on a boost condition, so stop() interrupts it like the real one.
class ManualClock {
public:
    pt::ptime now()
    {
        boost::unique_lock<boost::mutex> lock(mutex_);
        return now_;
    }

    // Moves the clock without a tick, as if the thread had been late.
    void shift(pt::time_duration duration)
    {
        boost::unique_lock<boost::mutex> lock(mutex_);
        now_ += duration;
    }

    // Whole seconds since the start, the time at which reports are recorded.
    long second()
    {
        boost::unique_lock<boost::mutex> lock(mutex_);
        return (now_ - kStart).total_seconds();
    }

    // Called on the watchdog thread.
    void sleep(pt::time_duration duration)
    {
        boost::unique_lock<boost::mutex> lock(mutex_);
        if (duration != pt::seconds(1))
            onlyWholeSeconds_ = false;
        ++sleeps_;
        changed_.notify_all();
        while (granted_ == 0)
            changed_.wait(lock);
        --granted_;
        now_ += duration;
    }

    bool waitForSleeps(int count)
    {
        boost::unique_lock<boost::mutex> lock(mutex_);
        return changed_.wait_for(lock, boost::chrono::seconds(10), [&] { return sleeps_ >= count; });
    }

    // Lets the watchdog wake up count times, each tick handled completely
    // (the thread back in its sleep) before the next one.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            boost::unique_lock<boost::mutex> lock(mutex_);
            const int next = sleeps_ + 1;
            ++granted_;
            changed_.notify_all();
            ASSERT_TRUE(changed_.wait_for(lock, boost::chrono::seconds(10), [&] { return sleeps_ >= next; }))
                << "the watchdog did not come back to its sleep";
        }
    }

    int sleeps()
    {
        boost::unique_lock<boost::mutex> lock(mutex_);
        return sleeps_;
    }

    bool onlyWholeSeconds()
    {
        boost::unique_lock<boost::mutex> lock(mutex_);
        return onlyWholeSeconds_;
    }

    WatchDog::Timing timing()
    {
        WatchDog::Timing timing;
        timing.now = [this] { return now(); };
        timing.sleep = [this](pt::time_duration duration) { sleep(duration); };
        return timing;
    }

private:
    boost::mutex mutex_;
    boost::condition_variable changed_;
    pt::ptime now_ = kStart;
    int sleeps_ = 0;
    int granted_ = 0;
    bool onlyWholeSeconds_ = true;
};

// Writes down every report with the clock's second: "blocked 30 @30".
class RecordingListener : public WatchDogListener {
public:
    explicit RecordingListener(ManualClock& clock) : clock_(clock) {}

    void onBlocked(int32_t seconds) override { record("blocked " + std::to_string(seconds)); }
    void onUnblocked() override { record("unblocked"); }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }

private:
    void record(const std::string& event)
    {
        const std::string entry = event + " @" + std::to_string(clock_.second());
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(entry);
    }

    ManualClock& clock_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

std::vector<std::string> startingWith(const std::vector<std::string>& messages, const std::string& prefix)
{
    std::vector<std::string> result;
    for (const std::string& message : messages)
        if (message.compare(0, prefix.size(), prefix) == 0)
            result.push_back(message);
    return result;
}

class WatchDogTest : public ::testing::Test {
public:
    void TearDown() override { watchdog.reset(); }

    // A watchdog on the manual clock, its thread already in its first sleep
    // at the start time.
    void startWatchDog()
    {
        watchdog = std::make_unique<WatchDog>(&listener, clock.timing(),
                                              [this](Component*) { return figures; });
        watchdog->start();
        ASSERT_TRUE(clock.waitForSleeps(1));
    }

    // Progress notifications as the update process sends them, with the
    // figures as they are now.
    void notify(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            watchdog->progressChanged(&component);
    }

    void report(float patchProgress, float stepProgress, int count = 1)
    {
        figures = {patchProgress, stepProgress};
        notify(count);
    }

    void tick(int count = 1) { clock.tick(count); }

    // The messages at a level, without the banner the logger opens its file
    // with.
    std::vector<std::string> logged(const std::string& levelName) const
    {
        std::vector<std::string> messages;
        for (const std::string& message : log.messages(levelName))
            if (message.rfind("#####", 0) != 0)
                messages.push_back(message);
        return messages;
    }

protected:
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    // The watchdog reads its switch from the options; it never saves them.
    test::OptionsSandbox options{sandbox / "vantor.xml", test::OptionsSandbox::Reading::Never};
    ManualClock clock;
    RecordingListener listener{clock};
    Component component{L"game"};
    WatchDog::ProgressPair figures;
    // Last, so that it stops before anything it uses goes away.
    std::unique_ptr<WatchDog> watchdog;
};

// A course of progress notifications and ticks (one tick is one second),
// and the reports it must produce.
struct Scenario {
    std::string name;
    std::function<void(WatchDogTest&)> run;
    std::vector<std::string> reports;
};

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class WatchDogScenarioTest : public WatchDogTest, public ::testing::WithParamInterface<Scenario> {};

// While progress flows only every fourth notification is examined: the
// figures change from the k-th notification after an examined one, at the
// 20th second, and the watchdog sees it at the 4th, five seconds later.
Scenario changeFromNotification(int k)
{
    return {"ChangeFromNotification" + std::to_string(k) + "IsSeenAtTheFourth",
            [k](WatchDogTest& test) {
                test.report(0.0f, 0.2f, 4);
                test.tick(20);
                for (int i = 1; i <= 3; ++i)
                    test.report(0.0f, i >= k ? 0.3f : 0.2f, 1);
                test.tick(5);
                test.notify(1);
                test.tick(31);
            },
            {"blocked 30 @55"}};
}

std::vector<Scenario> scenarios()
{
    return {
        {"StallOf55Seconds",
         [](WatchDogTest& test) { test.tick(55); },
         {"blocked 30 @30", "blocked 40 @40", "blocked 50 @50"}},
        {"SamePairRepeatedNeverResetsTheTimer",
         [](WatchDogTest& test) {
             test.tick(5);
             test.report(0.0f, 0.25f, 4);
             for (int second = 5; second < 36; ++second) {
                 test.notify(4);
                 test.tick(1);
             }
         },
         {"blocked 30 @35"}},
        {"ChangeBeforeTheDeadlinePostponesIt",
         [](WatchDogTest& test) {
             test.tick(20);
             test.report(0.0f, 0.5f, 4);
             test.tick(41);
         },
         {"blocked 30 @50", "blocked 40 @60"}},
        changeFromNotification(1),
        changeFromNotification(2),
        changeFromNotification(3),
        {"SamePairWhileBlockedIsNoRecovery",
         [](WatchDogTest& test) {
             test.tick(31);
             test.notify(5);
             test.tick(10);
         },
         {"blocked 30 @30", "blocked 40 @40"}},
        // Blocked, every notification is examined (this one is the first
        // after an examined one); the recovery is reported once, on the next
        // tick, and the next stall counts from the change.
        {"ChangeWhileBlockedUnblocksOnceThenCountsFromTheChange",
         [](WatchDogTest& test) {
             test.report(0.0f, 0.1f, 4);
             test.tick(35);
             test.report(0.0f, 0.6f, 1);
             test.tick(31);
         },
         {"blocked 30 @30", "unblocked @36", "blocked 30 @65"}},
        {"PatchProgressAloneIsAChange",
         [](WatchDogTest& test) {
             test.tick(31);
             test.report(1.0f, 0.0f, 1);
             test.tick(2);
         },
         {"blocked 30 @30", "unblocked @32"}},
    };
}

TEST_P(WatchDogScenarioTest, ReportsAsExpected)
{
    startWatchDog();
    GetParam().run(*this);
    EXPECT_EQ(listener.events(), GetParam().reports);
    EXPECT_TRUE(clock.onlyWholeSeconds());
}

INSTANTIATE_TEST_SUITE_P(Courses, WatchDogScenarioTest, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& paramInfo) { return paramInfo.param.name; });

TEST_F(WatchDogTest, LogsEachReportWithTheTimeWaited)
{
    startWatchDog();
    // The thread took its start time at kStart; the ticks land 15 ms later.
    clock.shift(pt::milliseconds(15));
    clock.tick(55);
    EXPECT_THAT(listener.events(), ElementsAre("blocked 30 @30", "blocked 40 @40", "blocked 50 @50"));
    EXPECT_THAT(logged("WARN "), ElementsAre("Un delais trop grand a ete atteint depuis la derniere progression"));
    EXPECT_THAT(logged("INFO "), ElementsAre("Watchdog: still waiting for something to happen",
                                                   "Watchdog: still waiting for something to happen"));
    EXPECT_THAT(startingWith(logged("DEBUG"), "attente effectuee"),
                ElementsAre("attente effectuee : 00:00:30.015000", "attente effectuee : 30",
                            "attente effectuee : 00:00:40.015000", "attente effectuee : 40",
                            "attente effectuee : 00:00:50.015000", "attente effectuee : 50"));

    watchdog->stop();
    EXPECT_THAT(logged("INFO "), ElementsAre("Watchdog: still waiting for something to happen",
                                                   "Watchdog: still waiting for something to happen",
                                                   "Tentative de fermeture du WatchDog", "Thread du watchdog stoppe"));
    EXPECT_THAT(logged("ERROR"), IsEmpty());
}

TEST_F(WatchDogTest, ReadsTheFiguresOfTheComponentsUpdateProcess)
{
    // The component's process never ran: its figures stay at 0 and 0, the
    // pair the watchdog starts from, so no notification is a change.
    watchdog = std::make_unique<WatchDog>(&listener, clock.timing());
    watchdog->start();
    ASSERT_TRUE(clock.waitForSleeps(1));
    for (int second = 0; second < 31; ++second) {
        notify(4);
        clock.tick();
    }
    EXPECT_THAT(listener.events(), ElementsAre("blocked 30 @30"));
}

TEST_F(WatchDogTest, TurnedOffItNeitherWatchesNorReports)
{
    Options::getInstance()->setBool("Setup.activate_watchdog", false);
    watchdog = std::make_unique<WatchDog>(&listener, clock.timing(), [this](Component*) { return figures; });
    watchdog->start();
    report(0.0f, 0.5f, 8);
    clock.shift(pt::minutes(5));
    report(0.0f, 0.7f, 8);
    // Time for a thread, had one been started, to reach its first sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(clock.sleeps(), 0);

    watchdog->stop();
    EXPECT_THAT(listener.events(), IsEmpty());
    EXPECT_THAT(startingWith(logged("DEBUG"), "Watchdog"),
                ElementsAre("Watchdog desactive", "Watchdog toujours desactive"));
    EXPECT_THAT(logged("INFO "), IsEmpty());
    EXPECT_THAT(logged("WARN "), IsEmpty());
    EXPECT_THAT(logged("ERROR"), IsEmpty());
}

TEST_F(WatchDogTest, StopEndsTheRealSleepAtOnce)
{
    watchdog = std::make_unique<WatchDog>(&listener);
    watchdog->start();
    // Well into its first one-second sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto begin = std::chrono::steady_clock::now();
    watchdog->stop();
    const auto took = std::chrono::steady_clock::now() - begin;

    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_THAT(logged("INFO "), ElementsAre("Tentative de fermeture du WatchDog", "Thread du watchdog stoppe"));
    EXPECT_THAT(logged("ERROR"), IsEmpty());
    EXPECT_THAT(listener.events(), IsEmpty());
}

TEST_F(WatchDogTest, OfTheOtherUpdateEventsOnlyAFailureIsLogged)
{
    startWatchDog();
    watchdog->componentUpdateStarted(&component);
    watchdog->componentUpdateFinished(&component, COMPONENT_UPDATE_FAILED);
    watchdog->componentUpdateFailed(&component, nullptr);
    watchdog->progressBlocked(&component, 40);
    watchdog->progressUnblocked(&component);
    watchdog->vantorUpdated();
    watchdog->progressFraction(0.5f);
    watchdog->updateFailed(nullptr);
    clock.tick(29);

    EXPECT_THAT(logged("ERROR"),
                ElementsAre("On detecte une erreur qui doit etre catchee par le processus principal"));
    EXPECT_THAT(logged("WARN "), IsEmpty());
    EXPECT_THAT(listener.events(), IsEmpty());
}

} // namespace
