#pragma once

// Shared by the wrappers of real server programs (nginx, tinyproxy): start the
// program on a free loopback port, wait until it accepts, stop and reap it.
// Header-only so that it needs no place of its own in the build.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Vantor::test::detail {

// A child process that ends with its owner: asked with SIGTERM, killed if it
// does not end in time, always reaped. The system kills it too if the thread
// that started it ends (PR_SET_PDEATHSIG), so a crashed test leaves no server
// behind; create these objects on the thread that runs the test.
class ServerProcess {
public:
    // Runs arguments[0] (an absolute path) with standard input from /dev/null
    // and standard output and error appended to outputFile.
    ServerProcess(std::vector<std::string> arguments, const boost::filesystem::path& outputFile)
    {
        // Everything the child needs is prepared here: after fork only
        // async-signal-safe calls are allowed in a threaded program.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (output < 0 || input < 0) {
            if (output >= 0)
                ::close(output);
            if (input >= 0)
                ::close(input);
            throw std::runtime_error("cannot open " + outputFile.string() + " for " + arguments.front());
        }
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(input, STDIN_FILENO);
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
            // Descriptors of the test without close-on-exec (sockets of other
            // servers, pipes to other children) would otherwise stay open as
            // long as this server runs.
            if (::close_range(3, ~0U, 0) != 0)
                for (int fd = 3; fd < 4096; ++fd)
                    ::close(fd);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGCHLD})
                ::sigaction(signal, &standard, nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(output);
        ::close(input);
        if (pid_ < 0)
            throw std::runtime_error("cannot start " + arguments.front());
    }

    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int pid() const { return pid_; }

    bool running() { return !reaped(std::chrono::milliseconds(0)); }

    // SIGTERM, then SIGKILL after the grace time; returns once reaped (or
    // after a last bounded wait for a process that even SIGKILL cannot end).
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5))
    {
        if (reaped(std::chrono::milliseconds(0)))
            return;
        ::kill(pid_, SIGTERM);
        if (reaped(grace))
            return;
        ::kill(pid_, SIGKILL);
        reaped(std::chrono::seconds(10));
    }

private:
    bool reaped(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!reaped_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            // ECHILD: someone else's waitpid(-1) reaped it already.
            if (done == pid_ || (done < 0 && errno == ECHILD))
                reaped_ = true;
            else if (std::chrono::steady_clock::now() >= deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
};

struct StartedServer {
    std::unique_ptr<ServerProcess> process;
    uint16_t port = 0;
};

// A port that nothing listens on right now, chosen by the system.
inline uint16_t freeLoopbackPort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
    return probe.local_endpoint().port();
}

inline bool acceptsConnections(uint16_t port)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port), error);
    return !error;
}

inline std::string tailOf(const boost::filesystem::path& file, size_t bytes = 2000)
{
    std::ifstream in(file.string(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

inline bool pidFileNames(const boost::filesystem::path& pidFile, int pid)
{
    std::ifstream in(pidFile.string());
    int written = 0;
    return static_cast<bool>(in >> written) && written == pid;
}

// Starts a server program listening on 127.0.0.1. prepare(port) writes its
// configuration for that port and returns the command line. Ready means the
// program wrote its pid to pidFile (nginx and tinyproxy do so only once they
// listen) and the port accepts a connection: a connection alone could reach
// another program that took the port. Since a free port can be taken before
// ours binds it, a start that ends early is tried again on another port.
// Throws std::runtime_error naming the program, with the end of outputFile and
// logFile, when it does not start.
inline StartedServer startServer(const std::string& name,
                                 const std::function<std::vector<std::string>(uint16_t port)>& prepare,
                                 const boost::filesystem::path& pidFile, const boost::filesystem::path& outputFile,
                                 const boost::filesystem::path& logFile, uint16_t fixedPort = 0)
{
    constexpr int attempts = 5;
    constexpr auto startTime = std::chrono::seconds(15);
    for (int attempt = 1;; ++attempt) {
        boost::system::error_code ignored;
        boost::filesystem::remove(pidFile, ignored);
        StartedServer started;
        started.port = fixedPort != 0 ? fixedPort : freeLoopbackPort();
        started.process = std::make_unique<ServerProcess>(prepare(started.port), outputFile);
        ServerProcess& process = *started.process;
        const auto deadline = std::chrono::steady_clock::now() + startTime;
        bool ended = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!process.running()) {
                ended = true;
                break;
            }
            if (pidFileNames(pidFile, process.pid()) && acceptsConnections(started.port))
                return started;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended || attempt == attempts) {
            process.stop();
            throw std::runtime_error(name + (ended ? " ended" : " did not start listening") + " on 127.0.0.1:" +
                                     std::to_string(started.port) + "\n--- output:\n" + tailOf(outputFile) +
                                     "\n--- log:\n" + tailOf(logFile));
        }
    }
}

// A string for a configuration file, in double quotes. Tinyproxy knows no
// escapes, so a text that would need one is refused.
inline std::string quoted(const std::string& text)
{
    if (text.find_first_of("\"\\\n") != std::string::npos)
        throw std::invalid_argument("cannot quote for a configuration file: " + text);
    return "\"" + text + "\"";
}

} // namespace Vantor::test::detail
