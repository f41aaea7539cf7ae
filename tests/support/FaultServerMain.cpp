// vantor_fault_server <document root>
//
// The fault-injecting test server as a program of its own, for runs that need
// a server in another process (one that can be killed, or outlive a client).
// Serves the directory with the query vocabulary of FaultServer.h, prints
// "port <N>" once it listens and runs until SIGTERM or SIGINT, or until its
// standard input ends when that is a pipe, socket or terminal (a parent that
// dies closes the pipe, so the server does not outlive it).

#include "support/FaultServer.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// /dev/null or a regular file would read as ended at once.
bool inputCanEnd()
{
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0)
        return false;
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || ::isatty(STDIN_FILENO);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: vantor_fault_server <document root>\n";
        return 2;
    }
    const boost::filesystem::path root = argv[1];
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(root, error)) {
        std::cerr << "vantor_fault_server: not a directory: " << root.string() << "\n";
        return 2;
    }

    // Blocked before the server starts its threads, which inherit the mask,
    // so the signals reach only the descriptor read below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::cerr << "vantor_fault_server: signalfd failed\n";
        return 1;
    }

    Vantor::test::FaultServer server(root);
    std::cout << "port " << server.port() << std::endl;

    pollfd watched[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = inputCanEnd() ? 2 : 1;
    for (;;) {
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[0].revents != 0)
            break;
        if (count == 2 && watched[1].revents != 0) {
            char scratch[256];
            const ssize_t got = ::read(STDIN_FILENO, scratch, sizeof scratch);
            if (got <= 0 && !(got < 0 && errno == EINTR))
                break;
        }
    }
    server.stop();
    ::close(signals);
    return 0;
}
