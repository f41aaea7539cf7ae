#pragma once

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Vantor::test {

// A real program started by a test, talked to through its standard input
// and output. The pipes are private to this child: other children started
// meanwhile do not inherit them, so closing our end really ends its input.
class ChildProcess {
public:
    struct Options {
        boost::filesystem::path workingDirectory;        // empty: ours
        std::map<std::string, std::string> environment;  // added to ours
    };

    ChildProcess(const boost::filesystem::path& program, const std::vector<std::string>& arguments,
                 const Options& options);
    ~ChildProcess(); // ends input, waits a little, then kills
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    void writeLine(const std::string& line);
    // The next line of output, or nothing at the end of output or after the time limit.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void closeInput();
    // The exit status when it ended in time (-signal when killed by one).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void kill(int signal);

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

} // namespace Vantor::test
