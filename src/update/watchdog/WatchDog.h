#pragma once

#include "update/UpdateEventListener.h"
#include "update/watchdog/WatchDogListener.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include "core/WorkerThread.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Vantor {

class AbstractUpdateError;
class Component;

// Notices that a component update stopped making progress. The update
// process registers it as one of its listeners; the watchdog remembers when
// the process's progress figures last moved and, on a thread of its own,
// checks once a tick whether they stood still too long. It only reports, to
// its WatchDogListener and on its own thread: blocked after the first limit,
// blocked again every repeat interval, and unblocked on the tick after the
// figures move again. It never stops or retries anything itself.
class WatchDog : public UpdateEventListener {
public:
    static constexpr int kFirstLimitSeconds = 30;
    static constexpr int kRepeatIntervalSeconds = 10;
    static constexpr int kTickMilliseconds = 1000;

    // The local wall clock, microsecond resolution.
    static boost::posix_time::ptime localTime();
    // A boost::thread sleep: an interruption point, so stop() does not
    // wait out a tick.
    static void interruptibleSleep(boost::posix_time::time_duration duration);

    // Where the watchdog's time comes from. Tests drive a fake clock through
    // it instead of waiting whole minutes; sleep must stay an interruption
    // point of the watchdog thread, or stop() times out.
    struct Timing {
        std::function<boost::posix_time::ptime()> now = &WatchDog::localTime;
        std::function<void(boost::posix_time::time_duration)> sleep = &WatchDog::interruptibleSleep;
        boost::posix_time::time_duration firstLimit = boost::posix_time::seconds(kFirstLimitSeconds);
        boost::posix_time::time_duration repeatInterval = boost::posix_time::seconds(kRepeatIntervalSeconds);
        boost::posix_time::time_duration tick = boost::posix_time::milliseconds(kTickMilliseconds);
    };

    // The process's patch progress and step progress, compared exactly.
    struct ProgressPair {
        float patchProgress = 0.0f;
        float stepProgress = 0.0f;
        bool operator==(const ProgressPair&) const = default;
    };
    // Reads the pair of a component; called on the thread that reports the
    // progress.
    using ProgressReader = std::function<ProgressPair(Component*)>;

    // Reads the pair from the component's update process.
    static ProgressPair readUpdateProcess(Component* component);

    // listener: not owned; called on the watchdog thread.
    explicit WatchDog(WatchDogListener* listener);
    // An empty reader reads the component's update process.
    WatchDog(WatchDogListener* listener, Timing timing, ProgressReader readProgress = {});
    ~WatchDog() override;
    WatchDog(const WatchDog&) = delete;
    WatchDog& operator=(const WatchDog&) = delete;

    // Starts the thread unless the player turned the watchdog off.
    void start();
    // Interrupts the thread and waits for it one tick at most.
    void stop();

    void componentUpdateStarted(Component* component) override;
    void componentUpdateFinished(Component* component, ComponentUpdateResult result) override;
    // Examines every fourth notification while progress flows, every one
    // while blocked.
    void progressChanged(Component* component) override;
    void componentUpdateFailed(Component* component, std::shared_ptr<AbstractUpdateError> error) override;
    void progressBlocked(Component* component, long seconds) override;
    void progressUnblocked(Component* component) override;
    void vantorUpdated() override;
    void progressFraction(float fraction) override;
    void updateFailed(std::shared_ptr<AbstractUpdateError> error) override;

private:
    void watch();

    // Guarded by mutex_: the update thread and the watchdog thread both
    // read and write them.
    boost::posix_time::ptime lastProgressTime_;
    boost::posix_time::ptime deadline_;
    // Touched by the reporting thread only.
    ProgressPair lastProgress_;
    int16_t checkCounter_ = 0;
    WorkerThread thread_;
    // Atomic because a thread that did not end in time may still read it
    // while the destructor clears it.
    std::atomic<WatchDogListener*> listener_;
    // Guarded by mutex_.
    bool blocked_ = false;
    bool unblockPending_ = false;

    // Never held while the listener is called: the listener relays to the
    // update process's listeners, whose mutex the update thread may hold
    // while it reports progress here.
    std::mutex mutex_;
    Timing timing_;
    ProgressReader readProgress_;
};

} // namespace Vantor
