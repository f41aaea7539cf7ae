#pragma once

#include <boost/filesystem/path.hpp>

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

    // Processes are matched by the file their program was started from, not
    // by path text: a link or another spelling of the path matches, a copy of
    // the same program elsewhere does not; on POSIX a process whose file was
    // renamed is found under the new name only. Processes that cannot be
    // inspected (another user's, the system's) are never matched. The calling
    // process is included when its own executable is named.

    // At least one running process runs that executable.
    static bool isProcessRunning(const boost::filesystem::path& executablePath);
    // Ends every process running that executable at once (no chance to clean
    // up). True when each one found was ended, also when none was found.
    static bool killProcesses(const boost::filesystem::path& executablePath);
    // Not available: logs an error and returns false.
    static bool restartSystem();
};

} // namespace Vantor
