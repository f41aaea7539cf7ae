#include "update/watchdog/WatchDog.h"

#include "core/Options.h"
#include "core/config/Logger.h"
#include "update/Component.h"
#include "update/ComponentUpdateProcess.h"

#include <boost/chrono/duration.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <string>

namespace Vantor {

namespace {

const char* const kActivateOption = "Setup.activate_watchdog";
// How long stop() waits for the thread after interrupting it.
constexpr int kStopWaitMilliseconds = 1000;

bool watchdogActivated()
{
    return Options::getInstance()->getBool(kActivateOption, true);
}

// Both the duration ("00:00:40.015000") and the whole seconds, which is
// what the listener gets.
void logElapsed(const boost::posix_time::time_duration& elapsed, int32_t seconds)
{
    LOG_DEBUG(L"attente effectuee : %s", boost::posix_time::to_simple_wstring(elapsed));
    LOG_DEBUG(L"attente effectuee : %i", seconds);
}

} // namespace

boost::posix_time::ptime WatchDog::localTime()
{
    return boost::posix_time::microsec_clock::local_time();
}

void WatchDog::interruptibleSleep(boost::posix_time::time_duration duration)
{
    boost::this_thread::sleep_for(boost::chrono::microseconds(duration.total_microseconds()));
}

WatchDog::ProgressPair WatchDog::readUpdateProcess(Component* component)
{
    const ComponentUpdateProcess& process = component->updateProcess();
    return ProgressPair{process.patchProgress(), process.stepProgress()};
}

WatchDog::WatchDog(WatchDogListener* listener) : WatchDog(listener, Timing{}) {}

WatchDog::WatchDog(WatchDogListener* listener, Timing timing, ProgressReader readProgress)
    : listener_(listener), timing_(std::move(timing)), readProgress_(std::move(readProgress))
{
    if (!readProgress_)
        readProgress_ = &WatchDog::readUpdateProcess;
}

WatchDog::~WatchDog()
{
    stop();
    listener_.store(nullptr);
    // With the option turned off since start(), stop() left the thread
    // running; it must not wake up again on a destroyed watchdog.
    thread_.interrupt();
    thread_.detach();
}

void WatchDog::start()
{
    if (!watchdogActivated()) {
        LOG_DEBUG(L"Watchdog desactive");
        return;
    }
    thread_.start([this] { watch(); });
}

void WatchDog::stop()
{
    if (!watchdogActivated()) {
        LOG_DEBUG(L"Watchdog toujours desactive");
        return;
    }
    LOG_INFO(L"Tentative de fermeture du WatchDog");
    thread_.interrupt();
    // A watchdog that never started, or was stopped already, has nothing
    // left to wait for.
    const bool ended = thread_.join(std::chrono::milliseconds(kStopWaitMilliseconds));
    if (ended)
        LOG_INFO(L"Thread du watchdog stoppe");
    else
        LOG_ERROR(L"Le thread du watchdog ne s'est pas ferme proprement !");
}

void WatchDog::componentUpdateStarted(Component*) {}

void WatchDog::componentUpdateFinished(Component*, ComponentUpdateResult) {}

void WatchDog::progressChanged(Component* component)
{
    checkCounter_ = static_cast<int16_t>((checkCounter_ + 1) % 4);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Notifications come several times a second while data flows, so a
        // quarter of them is enough to see the figures move; once blocked,
        // every one counts so that the recovery is seen at once.
        if (!blocked_ && checkCounter_ != 0)
            return;
    }
    const ProgressPair progress = readProgress_(component);
    if (progress == lastProgress_)
        return;
    lastProgress_ = progress;
    const boost::posix_time::ptime now = timing_.now();
    std::lock_guard<std::mutex> guard(mutex_);
    if (blocked_)
        unblockPending_ = true;
    lastProgressTime_ = now;
    deadline_ = now + timing_.firstLimit;
    blocked_ = false;
}

void WatchDog::componentUpdateFailed(Component*, std::shared_ptr<AbstractUpdateError>)
{
    LOG_ERROR(L"On detecte une erreur qui doit etre catchee par le processus principal");
}

void WatchDog::progressBlocked(Component*, long) {}

void WatchDog::progressUnblocked(Component*) {}

void WatchDog::vantorUpdated() {}

void WatchDog::progressFraction(float) {}

void WatchDog::updateFailed(std::shared_ptr<AbstractUpdateError>) {}

void WatchDog::watch()
{
    enum class Report { NONE, BLOCKED_AGAIN, BLOCKED, UNBLOCKED };
    try {
        {
            const boost::posix_time::ptime now = timing_.now();
            std::lock_guard<std::mutex> guard(mutex_);
            lastProgressTime_ = now;
            deadline_ = now + timing_.firstLimit;
            blocked_ = false;
            unblockPending_ = false;
        }
        for (;;) {
            timing_.sleep(timing_.tick);
            const boost::posix_time::ptime now = timing_.now();
            Report report = Report::NONE;
            boost::posix_time::time_duration elapsed;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                elapsed = now - lastProgressTime_;
                // The state changes before the listener hears of it, so that
                // progress reported meanwhile is not overwritten afterwards.
                if (now >= deadline_) {
                    report = blocked_ ? Report::BLOCKED_AGAIN : Report::BLOCKED;
                    blocked_ = true;
                    deadline_ = now + timing_.repeatInterval;
                } else if (!blocked_ && unblockPending_) {
                    report = Report::UNBLOCKED;
                    unblockPending_ = false;
                }
            }
            const int32_t seconds = static_cast<int32_t>(elapsed.total_microseconds() / 1000000);
            switch (report) {
            case Report::NONE:
                break;
            case Report::BLOCKED_AGAIN:
                LOG_INFO(L"Watchdog: still waiting for something to happen");
                logElapsed(elapsed, seconds);
                if (WatchDogListener* listener = listener_.load())
                    listener->onBlocked(seconds);
                break;
            case Report::BLOCKED:
                LOG_WARN(L"Un delais trop grand a ete atteint depuis la derniere progression");
                logElapsed(elapsed, seconds);
                if (WatchDogListener* listener = listener_.load())
                    listener->onBlocked(seconds);
                break;
            case Report::UNBLOCKED:
                if (WatchDogListener* listener = listener_.load())
                    listener->onUnblocked();
                break;
            }
        }
    } catch (const boost::thread_interrupted&) {
        // stop() asked for it; stop() logs the outcome.
    }
}

} // namespace Vantor
