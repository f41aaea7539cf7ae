#pragma once

#include "core/Singleton.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vantor {

// What to start.
struct ProcessCall {
    // Handed to onEnded by startProcess and runProcessAndWait; onEnded is
    // not called when it is negative.
    int32_t id = 0;
    // UTF-8. Searched through PATH when it has no directory part.
    std::string executable;
    // UTF-8, without the program name; each one arrives as one argument,
    // spaces and quotes included (no shell is involved).
    std::vector<std::string> arguments;
    // May be empty. Receives the id and the result described at runProcess.
    std::function<void(int32_t id, int32_t result)> onEnded;
};

// A relative program path taken from the working directory (the game
// directory) as an absolute path, so that starting it never looks the name
// up through PATH: the game and its sound engine are the ones installed
// here, whatever else is on the user's PATH. UTF-8 in and out.
std::string programInWorkingDirectory(const std::string& program);

// Starts the game, the sound engine, the updater's temporary copy and the
// programs of install manifests.
class ProcessManager : public Singleton<ProcessManager> {
public:
    // Returns once the program runs: runProcess(call.id, call, false).
    int32_t startProcess(ProcessCall call);
    // Returns when the program has ended: runProcess(call.id, call, true).
    int32_t runProcessAndWait(ProcessCall call);
    // Takes a new identifier and waits for the program on a detached thread
    // of its own, which also runs onEnded with that identifier (call.id is
    // not used). Returns the identifier at once.
    int32_t startProcessThread(ProcessCall call);

    // The next value of a counter shared by the whole process (it survives
    // the deletion of the instance): 1 first, then 2, and so on. Safe from
    // any thread.
    static int32_t nextProcessId();

    // The result, also handed to onEnded when id >= 0:
    // - waiting: the exit code; on POSIX a program ended by a signal gives
    //   128 + the signal number; -1 when it could not be started;
    // - not waiting: the new process's identifier, or -1.
    // Failures are logged. Static because the threads of startProcessThread
    // may outlive the instance.
    static int32_t runProcess(int32_t id, const ProcessCall& call, bool wait);

private:
    friend class Singleton<ProcessManager>;
    ProcessManager() = default;
    ~ProcessManager() = default;
};

} // namespace Vantor
