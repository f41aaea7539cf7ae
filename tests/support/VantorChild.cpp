// A program that process tests start for real. One command per run:
//   vantor_child exit <code>            exits with the code
//   vantor_child sleep <ms> [code]      sleeps, then exits with the code (0)
//   vantor_child signal <number>        ends itself with the signal
//   vantor_child stay                   prints "ready", then runs until its
//                                       input ends or it is killed
//   vantor_child write <file> <arg>...  writes each argument followed by a
//                                       NUL byte, so any text can be compared
//   vantor_child inherited <file>       writes what it got from its parent
//                                       beyond a fresh start, one per line:
//                                       "fd N" for each descriptor above 2,
//                                       "ignored N" and "blocked N" per signal
// Files are written aside and renamed into place, so they appear complete.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

int publish(const std::string& file, const std::string& content)
{
    const std::string aside = file + ".part";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
            return 3;
    }
    return std::rename(aside.c_str(), file.c_str()) == 0 ? 0 : 3;
}

std::string inherited()
{
    std::string report;
    std::vector<int> descriptors;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (fd > 2 && fd != ::dirfd(fds))
                descriptors.push_back(fd);
        }
        ::closedir(fds);
    }
    for (const int fd : descriptors)
        report += "fd " + std::to_string(fd) + "\n";

    sigset_t blocked;
    ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            report += "ignored " + std::to_string(signal) + "\n";
        if (::sigismember(&blocked, signal) == 1)
            report += "blocked " + std::to_string(signal) + "\n";
    }
    return report;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args.empty() ? "" : args[0];
    if (command == "exit" && args.size() == 2)
        return std::atoi(args[1].c_str());
    if (command == "sleep" && args.size() >= 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[1].c_str())));
        return args.size() > 2 ? std::atoi(args[2].c_str()) : 0;
    }
    if (command == "signal" && args.size() == 2) {
        std::raise(std::atoi(args[1].c_str()));
        return 1;
    }
    if (command == "stay") {
        std::cout << "ready" << std::endl;
        for (std::string line; std::getline(std::cin, line);) {
        }
        return 0;
    }
    if (command == "write" && args.size() >= 2) {
        std::string content;
        for (size_t i = 2; i < args.size(); ++i)
            content += args[i] + '\0';
        return publish(args[1], content);
    }
    if (command == "inherited" && args.size() == 2)
        return publish(args[1], inherited());
    std::cerr << "usage: vantor_child exit|sleep|signal|stay|write|inherited ..." << std::endl;
    return 2;
}
