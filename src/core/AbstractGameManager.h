#pragma once

namespace Vantor {

// What Core needs of the game's launcher: starting the game, knowing whether
// it runs, and stopping the local services it talks to.
class AbstractGameManager {
public:
    virtual ~AbstractGameManager() = default;
    virtual void launch() = 0;
    virtual bool isGameRunning() = 0;
    // The game, or a sound engine that could not be stopped.
    virtual bool isGameOrSoundEngineRunning() = 0;
    virtual void stopServices() = 0;
};

} // namespace Vantor
