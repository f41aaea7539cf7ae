#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Vantor::test {

// Sends the log to a file of the test's own for the lifetime of the object:
// starts from fresh foundation singletons, points VANTOR_LOGGING_FILE at the
// file and enables file output; afterwards resets the singletons again, which
// closes the file.
class LogCapture {
public:
    explicit LogCapture(boost::filesystem::path file);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const boost::filesystem::path& file() const { return file_; }

    // The message texts (what follows "LEVEL [time](file:line) ") of the
    // lines written at the level, given by its five-character name such as
    // "ERROR" or "WARN ", in the order they were written.
    std::vector<std::string> messages(const std::string& levelName) const;
    // Every line as written, line ends removed.
    std::vector<std::string> lines() const;

private:
    boost::filesystem::path file_;
};

} // namespace Vantor::test
