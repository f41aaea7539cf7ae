#pragma once

#include "update/ComponentUpdateProcess.h"
#include "update/UpdateEventListener.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Vantor::test {

// Writes down everything an update tells its listeners, in the order it
// came, from whichever thread tells it (each update process notifies on its
// own). The test reads copies, and waits for an event on a condition
// variable instead of polling. A test that also acts on an event (kills
// itself, prints) derives and calls the recording method from its own.
class RecordingUpdateListener : public UpdateEventListener {
public:
    // The names events() gives each notification.
    static constexpr const char* kStarted = "started";
    static constexpr const char* kFinished = "finished";
    static constexpr const char* kComponentProgress = "component progress";
    static constexpr const char* kComponentFailed = "component failed";
    static constexpr const char* kBlocked = "blocked";
    static constexpr const char* kUnblocked = "unblocked";
    static constexpr const char* kRestartRequested = "restart requested";
    static constexpr const char* kUpdated = "updated";
    static constexpr const char* kProgress = "progress";
    static constexpr const char* kFailed = "failed";

    void componentUpdateStarted(Component* component) override;
    void componentUpdateFinished(Component* component, ComponentUpdateResult result) override;
    // Takes the figures from the component's process as they are now.
    void progressChanged(Component* component) override;
    void componentUpdateFailed(Component* component, std::shared_ptr<AbstractUpdateError> error) override;
    void progressBlocked(Component* component, long seconds) override;
    void progressUnblocked(Component* component) override;
    void systemRestartRequested(Component* component) override;
    void vantorUpdated() override;
    void progressFraction(float fraction) override;
    void updateFailed(std::shared_ptr<AbstractUpdateError> error) override;

    std::vector<std::string> events() const;
    // The events without the progress reports of either kind.
    std::vector<std::string> outcomes() const;
    size_t count(const std::string& event) const;
    bool started() const { return count(kStarted) > 0; }
    size_t progressCount() const { return count(kComponentProgress); }
    int restartRequests() const { return static_cast<int>(count(kRestartRequested)); }

    // Each finished run's result, in order.
    std::vector<int> results() const;
    // The result of the run that finished last, none before the first.
    std::optional<int> lastResult() const;
    // The component process's progression and step at each of its reports.
    std::vector<float> progress() const;
    std::vector<ComponentUpdateStep> steps() const;
    // The self-update's fractions.
    std::vector<float> fractions() const;
    // The errors of both kinds of report, a component's and the whole
    // update's, in order.
    std::vector<std::shared_ptr<AbstractUpdateError>> errors() const;
    std::vector<int32_t> errorKinds() const;

    // Waits until the event has come `times` times in all; false when the
    // time ran out first.
    bool waitFor(const std::string& event, size_t times = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // Forgets everything, for a run that starts anew.
    void clear();

private:
    void record(const char* event);

    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::vector<std::string> events_;
    std::vector<int> results_;
    std::vector<float> progress_;
    std::vector<ComponentUpdateStep> steps_;
    std::vector<float> fractions_;
    std::vector<std::shared_ptr<AbstractUpdateError>> errors_;
};

} // namespace Vantor::test
