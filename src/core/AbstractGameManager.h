#pragma once

#include "events/Event.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Vantor {

// What Core needs of the game's launcher, and what starting a game does not
// owe to the game itself: the executable and the command line from the
// configuration, the process started through the process manager, the count
// of running games, and the window told what to do once the game runs.
class AbstractGameManager {
public:
    // Where the manager's events go. By default: the front end Core has
    // (dropped when it has none) and Core's own queue (dropped when there is
    // no Core). Tests record them instead.
    struct EventSinks {
        // True when the front end took the event.
        std::function<bool(EventPtr)> toUserInterface;
        std::function<void(EventPtr)> toCore;
    };

    AbstractGameManager();
    virtual ~AbstractGameManager() = default;
    AbstractGameManager(const AbstractGameManager&) = delete;
    AbstractGameManager& operator=(const AbstractGameManager&) = delete;

    // Starts the game from GAME_EXECUTABLE and buildGameCommandLine(); does
    // not wait for it.
    virtual void launch();
    virtual bool isGameRunning() { return false; }
    // The game, or a sound engine that could not be stopped.
    virtual bool isGameOrSoundEngineRunning() { return false; }
    virtual void stopServices() = 0;
    // GAME_CMD expanded.
    virtual std::wstring buildGameCommandLine();
    // On the thread that waited for the game; stillRunning counts the games
    // of this manager that still run.
    virtual void onGameExited(int exitCode, int stillRunning) = 0;

    void setEventSinks(EventSinks sinks) { sinks_ = std::move(sinks); }
    int runningGameCount();

protected:
    bool postToUserInterface(EventPtr event) { return sinks_.toUserInterface && sinks_.toUserInterface(std::move(event)); }
    bool postToUserInterface(int32_t kind) { return postToUserInterface(std::make_shared<Event>(kind)); }
    void postToCore(EventPtr event)
    {
        if (sinks_.toCore)
            sinks_.toCore(std::move(event));
    }

    // Guards runningGames and nothing else; never held while calling out.
    std::mutex lock;
    int32_t runningGames = 0;

private:
    void onProcessEnded(int32_t processId, int32_t exitCode);

    EventSinks sinks_;
};

} // namespace Vantor
