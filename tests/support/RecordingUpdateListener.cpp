/*
 * Keeps a log of update notifications that a test can query or wait on while other threads still
 * add to it. Each notification appends its name to one event list and, where it carries data, the
 * data to a list of its own. Both happen under one mutex, and then waiting threads are woken.
 * Readers take the same mutex and return copies, so a test can go through them without holding up
 * the update.
 */
#include "support/RecordingUpdateListener.h"

#include "core/AbstractUpdateError.h"
#include "update/Component.h"

#include <algorithm>

namespace Vantor::test {

void RecordingUpdateListener::componentUpdateStarted(Component*)
{
    record(kStarted);
}

void RecordingUpdateListener::componentUpdateFinished(Component*, ComponentUpdateResult result)
{
    // Result and event are added under one lock, so a test woken by the finished event already
    // finds its result in lastResult().
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(result);
    events_.push_back(kFinished);
    recorded_.notify_all();
}

void RecordingUpdateListener::progressChanged(Component* component)
{
    // The process is asked before the lock is taken, so the mutex is never held during calls into
    // it.
    const ComponentUpdateProcess& process = component->updateProcess();
    const float progression = process.currentProcessProgression();
    const ComponentUpdateStep step = process.step();
    std::lock_guard<std::mutex> lock(mutex_);
    // Both lists grow together: entry i of progress() and entry i of steps() come from the same
    // report.
    progress_.push_back(progression);
    steps_.push_back(step);
    events_.push_back(kComponentProgress);
    recorded_.notify_all();
}

void RecordingUpdateListener::componentUpdateFailed(Component*, std::shared_ptr<AbstractUpdateError> error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(std::move(error));
    events_.push_back(kComponentFailed);
    recorded_.notify_all();
}

void RecordingUpdateListener::progressBlocked(Component*, long)
{
    record(kBlocked);
}

void RecordingUpdateListener::progressUnblocked(Component*)
{
    record(kUnblocked);
}

void RecordingUpdateListener::systemRestartRequested(Component*)
{
    record(kRestartRequested);
}

void RecordingUpdateListener::vantorUpdated()
{
    record(kUpdated);
}

void RecordingUpdateListener::progressFraction(float fraction)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fractions_.push_back(fraction);
    events_.push_back(kProgress);
    recorded_.notify_all();
}

void RecordingUpdateListener::updateFailed(std::shared_ptr<AbstractUpdateError> error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Component failures go into this same list; only the event name tells the two apart.
    errors_.push_back(std::move(error));
    events_.push_back(kFailed);
    recorded_.notify_all();
}

std::vector<std::string> RecordingUpdateListener::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingUpdateListener::outcomes() const
{
    // Filters the copy from events(), which does its own locking. Taking the mutex here as well
    // would deadlock, since it is not recursive.
    std::vector<std::string> result = events();
    std::erase_if(result, [](const std::string& event) { return event == kProgress || event == kComponentProgress; });
    return result;
}

size_t RecordingUpdateListener::count(const std::string& event) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), event));
}

std::vector<int> RecordingUpdateListener::results() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
}

std::optional<int> RecordingUpdateListener::lastResult() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Empty until a run has finished, and again after clear().
    return results_.empty() ? std::nullopt : std::optional<int>(results_.back());
}

std::vector<float> RecordingUpdateListener::progress() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

std::vector<ComponentUpdateStep> RecordingUpdateListener::steps() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
}

std::vector<float> RecordingUpdateListener::fractions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fractions_;
}

std::vector<std::shared_ptr<AbstractUpdateError>> RecordingUpdateListener::errors() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

std::vector<int32_t> RecordingUpdateListener::errorKinds() const
{
    std::vector<int32_t> kinds;
    // The loop runs over a copy, so the mutex is free while the errors are asked for their kind.
    // Each recorded error must be non-null here.
    for (const auto& error : errors())
        kinds.push_back(error->kind());
    return kinds;
}

bool RecordingUpdateListener::waitFor(const std::string& event, size_t times, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The count covers events since the last clear(), including those recorded before the call, so
    // an event that came early is not missed. With two "finished" already logged, waiting for 2
    // returns at once.
    return recorded_.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count(events_.begin(), events_.end(), event)) >= times;
    });
}

void RecordingUpdateListener::clear()
{
    // All lists are emptied under one lock, so no reader of a single list sees it half cleared.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    results_.clear();
    progress_.clear();
    steps_.clear();
    fractions_.clear();
    errors_.clear();
}

// For notifications that carry no data to keep. It locks the mutex itself, so a caller must not
// hold it already.
void RecordingUpdateListener::record(const char* event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    recorded_.notify_all();
}

} // namespace Vantor::test
