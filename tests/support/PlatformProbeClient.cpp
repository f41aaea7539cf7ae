/*
 * Starts the probe program that lies beside the test program, and waits for and reads the files it
 * leaves.
 */
#include "support/PlatformProbeClient.h"

#include "platform/ExecutablePath.h"
#include "platform/ProcessSpawner.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <sstream>

namespace fs = boost::filesystem;

namespace Vantor::test {

fs::path platformProbePath()
{
    const fs::path self = platform::currentExecutablePath();
    return self.parent_path() / ("vantor_platform_probe" + self.extension().string());
}

int runPlatformProbe(const std::vector<std::string>& arguments)
{
    // The program's own path goes first, so the given arguments reach the probe from index 1 on.
    std::vector<std::string> commandLine{utf8Path(platformProbePath())};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    return platform::spawnProcess(commandLine, platform::SpawnMode::Wait).value;
}

std::vector<std::string> readLines(const fs::path& path)
{
    std::istringstream content(readFile(path));
    std::vector<std::string> lines;
    // A last line without a line end is still returned; an empty file gives no lines.
    for (std::string line; std::getline(content, line);)
        lines.push_back(line);
    return lines;
}

bool waitForFile(const fs::path& path)
{
    // The probe renames its finished file into place, so existence alone means the content is
    // complete.
    return waitFor([&] { return fs::exists(path); }, std::chrono::minutes(1));
}

} // namespace Vantor::test
