#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Vantor::test {

// The probe program (PlatformProbe.cpp) built beside the running test
// program, with the same extension.
boost::filesystem::path platformProbePath();

// The probe takes paths in UTF-8 (utf8Path() of TestSandbox.h).
// Runs the probe with those arguments and waits for its end: its exit code,
// or -1 when it could not be started.
int runPlatformProbe(const std::vector<std::string>& arguments);

// The lines of a file the probe wrote, without their line ends.
std::vector<std::string> readLines(const boost::filesystem::path& path);

// Waits until the file exists, as a started probe's sign that it is ready;
// false after a minute, far more than a probe needs to start.
bool waitForFile(const boost::filesystem::path& path);

} // namespace Vantor::test
