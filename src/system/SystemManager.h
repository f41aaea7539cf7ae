#pragma once

#include <string>

namespace Vantor {

// Questions about the system and the other processes, and the lock that
// keeps one instance of the updater per game and user.
class SystemManager {
public:
    // "com.orvane." + the raw GAME_INTERNAL_NAME + ".lock".
    static std::wstring systemMutexName();

    // Takes the single-instance lock once, without waiting. False when
    // another instance holds it or the system refused.
    static bool acquireSystemMutex();
    // Gives the lock back; false when it was not held.
    static bool releaseSystemMutex();
};

} // namespace Vantor
