/*
 * Gives fuzz targets a silent log and a scratch directory, both held as process-wide state.
 */
#include "FuzzSupport.h"

#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

namespace Vantor::fuzz {

void quietLogging()
{
    VantorConfiguration::getInstance()->setProperty(L"VANTOR_LOGGING_FILE", L"/dev/null");
    Logger::getInstance()->enableFileOutput();
}

const boost::filesystem::path& scratchDirectory()
{
    // The lambda runs on the first call alone and later calls return the same path; the process id
    // in the name keeps fuzzers running side by side apart.
    static const boost::filesystem::path directory = [] {
        const auto path = boost::filesystem::temp_directory_path() / ("vantor-fuzz-" + std::to_string(::getpid()));
        boost::filesystem::create_directories(path);
        std::atexit([] {
            boost::system::error_code ignored;
            boost::filesystem::remove_all(scratchDirectory(), ignored);
        });
        return path;
    }();
    return directory;
}

} // namespace Vantor::fuzz
