/*
 * Starts Xvfb as a child process, waits on a pipe until it reports the display number it chose,
 * and then points DISPLAY at it; destruction ends and reaps the child and puts the variables back.
 * The environment is changed last, so a constructor that throws leaves it as it was. The toolkit
 * has to be started after construction to find this display.
 */
#include "support/wx/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vantor::test {

namespace {

// present tells an unset variable from an empty one, which the destructor needs to restore either.
std::string environmentValue(const char* name, bool& present)
{
    const char* value = std::getenv(name);
    present = value != nullptr;
    return present ? value : "";
}

// Reads the display number Xvfb writes once it accepts clients.
std::string readDisplayNumber(int fd)
{
    std::string number;
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // The limit holds for each byte, not for the whole number. The bytes "9", "9" and a
        // newline give "99".
        if (poll(&readable, 1, 10000) <= 0)
            throw std::runtime_error("Xvfb did not report its display within 10 s");
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    if (number.empty())
        throw std::runtime_error("Xvfb ended without reporting a display (is the xvfb package installed?)");
    return number;
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // Only the write end goes to Xvfb, at a known number.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                          "-noreset", "+extension", "XTEST"};
    // Built before fork(), as the child of a threaded program should not allocate. The pointers
    // lead into arguments, which must stay unchanged until execvp().
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The server goes with the test program, even one that crashed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // With fds {3, 4} this replaces the child's copy of the read end. A descriptor made by
        // dup2() stays open across exec.
        dup2(fds[1], 3);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    const int spawned = pid_ > 0 ? 0 : -1;
    // While the parent held a write end, read() would not see the end of the pipe when Xvfb dies
    // early.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        throw std::runtime_error("Xvfb could not be started (is the xvfb package installed?)");
    }
    try {
        name_ = ":" + readDisplayNumber(fds[0]);
    } catch (...) {
        close(fds[0]);
        // The destructor does not run for an object whose constructor throws, so the child is
        // killed and reaped here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw;
    }
    close(fds[0]);
    previousDisplay_ = environmentValue("DISPLAY", hadDisplay_);
    previousWayland_ = environmentValue("WAYLAND_DISPLAY", hadWayland_);
    setenv("DISPLAY", name_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
}

XvfbDisplay::~XvfbDisplay()
{
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (hadDisplay_)
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (hadWayland_)
        setenv("WAYLAND_DISPLAY", previousWayland_.c_str(), 1);
}

} // namespace Vantor::test
