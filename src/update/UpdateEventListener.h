#pragma once

#include <cstdint>
#include <memory>

namespace Vantor {

class AbstractUpdateError;
class Component;

// What a component update process tells the update manager.
enum ComponentUpdateEvent : int32_t {
    PATCH_APPLIED = 0,
};

// How a component update process's run ended (the values are those the
// program has always passed around).
enum ComponentUpdateResult : int32_t {
    COMPONENT_UPDATED = 0,
    // An error was reported to the listeners.
    COMPONENT_UPDATE_FAILED = 1,
    // An archive registered a component: planning must run again.
    COMPONENT_RESET_NEEDED = 2,
};

// Follows an update. Component processes call it on their own threads;
// implementations move the work to their own thread.
class UpdateEventListener {
public:
    virtual ~UpdateEventListener() = default;
    virtual void componentUpdateStarted(Component* component) = 0;
    virtual void componentUpdateFinished(Component* component, ComponentUpdateResult result) = 0;
    // The figures are read from the component's process.
    virtual void progressChanged(Component* component) = 0;
    virtual void componentUpdateFailed(Component* component, std::shared_ptr<AbstractUpdateError> error) = 0;
    virtual void progressBlocked(Component* component, long seconds) = 0;
    virtual void progressUnblocked(Component* component) = 0;
    virtual void vantorUpdated() = 0;
    virtual void progressFraction(float fraction) = 0;
    virtual void updateFailed(std::shared_ptr<AbstractUpdateError> error) = 0;
    // An archive of the component asks for the machine to be restarted once
    // the update has ended; on the process's thread. Most listeners ignore it.
    virtual void systemRestartRequested(Component* component) { (void)component; }
};

} // namespace Vantor
