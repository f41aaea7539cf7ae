#include "LauncherStart.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace KeltoStarter {

namespace {

// The host (a browser, the URL handler) may hold many descriptors, block or
// ignore signals and end soon: the launcher gets none of its descriptors
// above the standard three, default signal handling, and a session of its
// own so that closing the host's terminal or group does not end it.
int prepare(posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions, const std::string& directory)
{
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0)
        error = ::posix_spawnattr_setsigdefault(&attributes, &all);
    if (error == 0)
        error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    if (error == 0)
        error = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (error == 0)
        error = ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    return error;
}

// The launcher is our child until it ends; a host that lives on must not
// keep it as a zombie.
void collectWhenEnded(pid_t pid)
{
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread to spare the zombie stays until the host ends.
    }
}

} // namespace

bool startLauncherProgram(const std::string& program, const std::string& token, const std::string& directory)
{
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (::posix_spawnattr_init(&attributes) != 0)
        return false;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        ::posix_spawnattr_destroy(&attributes);
        return false;
    }
    std::string switchName = "-t";
    std::string argument = token;
    std::string name = program;
    char* argv[] = {name.data(), switchName.data(), argument.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn (not the p variant: the path is complete) reports a failed
    // change of directory or exec here, as the child shares our memory until
    // its exec.
    bool started = prepare(attributes, actions, directory) == 0
                   && ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (started)
        collectWhenEnded(pid);
    return started;
}

} // namespace KeltoStarter
