#include "platform/ProcessSpawner.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Vantor::platform {

namespace {

// What the child gets instead of our state. Descriptors: the C++ streams,
// libraries and sockets open files without close-on-exec, and a game holding
// our log file or a listening socket would outlive us with it. Signals: an
// ignored SIGPIPE or a mask set for one of our threads would otherwise pass
// through exec into the game.
class SpawnSettings {
public:
    SpawnSettings()
    {
        error_ = ::posix_spawnattr_init(&attributes_);
        if (error_ != 0)
            return;
        attributesReady_ = true;
        error_ = ::posix_spawn_file_actions_init(&actions_);
        if (error_ != 0)
            return;
        actionsReady_ = true;

        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        error_ = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (error_ == 0)
            error_ = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        if (error_ == 0)
            error_ = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (error_ == 0)
            error_ = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }
    ~SpawnSettings()
    {
        if (actionsReady_)
            ::posix_spawn_file_actions_destroy(&actions_);
        if (attributesReady_)
            ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    int error() const { return error_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
    bool attributesReady_ = false;
    bool actionsReady_ = false;
    int error_ = 0;
};

// False with errno set when the end cannot be learnt (someone else reaped it).
bool waitForEnd(pid_t pid, int& status)
{
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid)
            return true;
        if (errno != EINTR)
            return false;
    }
}

int32_t exitCodeOf(int status)
{
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

void reapInBackground(pid_t pid)
{
    try {
        std::thread([pid] {
            int status = 0;
            waitForEnd(pid, status);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until we exit, which
        // costs a process table entry and nothing else.
    }
}

} // namespace

SpawnResult spawnProcess(const std::vector<std::string>& commandLine, SpawnMode mode)
{
    if (commandLine.empty())
        return {-1, EINVAL};
    std::vector<char*> argv;
    for (const std::string& argument : commandLine)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const SpawnSettings settings;
    if (settings.error() != 0)
        return {-1, settings.error()};
    pid_t pid = -1;
    // glibc reports a failed exec (missing program, no permission) here, as
    // the child shares our memory until its exec.
    const int error = ::posix_spawnp(&pid, argv[0], settings.actions(), settings.attributes(), argv.data(), environ);
    if (error != 0)
        return {-1, error};

    if (mode == SpawnMode::NoWait) {
        reapInBackground(pid);
        return {static_cast<int32_t>(pid), 0};
    }
    int status = 0;
    if (!waitForEnd(pid, status))
        return {-1, errno};
    return {exitCodeOf(status), 0};
}

} // namespace Vantor::platform
