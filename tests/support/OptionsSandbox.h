#pragma once

#include <boost/filesystem/path.hpp>

namespace Vantor {
class Options;
}

namespace Vantor::test {

// The player's options for one test: a fresh Options instance keeping its
// file where the test says, and none left for the next test. The other
// foundation singletons (configuration, logger) belong to the test's
// LogCapture, which starts and ends it with resetFoundationSingletons().
class OptionsSandbox {
public:
    // Read the file at once, as the program does at its start, or leave it
    // unread, as a part does that only writes its settings (an unread file
    // keeps no document: save() fails until a value is set).
    enum class Reading { Now, Never };

    explicit OptionsSandbox(boost::filesystem::path file, Reading reading = Reading::Now);
    ~OptionsSandbox();
    OptionsSandbox(const OptionsSandbox&) = delete;
    OptionsSandbox& operator=(const OptionsSandbox&) = delete;

    const boost::filesystem::path& file() const { return file_; }
    Options& options() const;
    // A fresh instance for the same file, as the next run of the program
    // would have.
    Options& reopen(Reading reading = Reading::Now);

private:
    boost::filesystem::path file_;
};

} // namespace Vantor::test
