/*
 * Redirects the process-wide logger into one file and parses that file on demand. Each query reads
 * the file again, so it sees what has been written by then.
 */
#include "support/LogCapture.h"

#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "support/TestSandbox.h"

#include <sstream>

namespace Vantor::test {

LogCapture::LogCapture(boost::filesystem::path file) : file_(std::move(file))
{
    // Drops an existing logger and its settings first; the path is then set before file output is
    // enabled.
    resetFoundationSingletons();
    VantorConfiguration::getInstance()->setProperty(L"VANTOR_LOGGING_FILE", file_.wstring());
    Logger::getInstance()->enableFileOutput();
}

LogCapture::~LogCapture()
{
    resetFoundationSingletons();
}

std::vector<std::string> LogCapture::lines() const
{
    std::vector<std::string> result;
    std::istringstream text(readFile(file_));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.push_back(line);
    }
    return result;
}

std::vector<std::string> LogCapture::messages(const std::string& levelName) const
{
    std::vector<std::string> result;
    for (const std::string& line : lines()) {
        if (line.compare(0, levelName.size() + 1, levelName + " ") != 0)
            continue;
        // "ERROR [12:00](a.cpp:7) disk full" yields "disk full". Lines without this source part
        // are skipped, such as continuation lines of a message.
        const size_t source = line.find("](");
        const size_t message = source == std::string::npos ? std::string::npos : line.find(") ", source);
        if (message != std::string::npos)
            result.push_back(line.substr(message + 2));
    }
    return result;
}

} // namespace Vantor::test
