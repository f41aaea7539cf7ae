#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace Vantor {

class HardwareInformationProxy;

// Writes "updater_bug_report.zip" in the working directory for support: the
// log, the options file, the installed-components file, the window's picture,
// every configuration property and a machine summary, each entry left out
// when its source is missing. The proxy password never goes in: the options
// file's copy has it blanked and no property holding it is listed.
//
// pngImage is the window's screenshot encoded as PNG, empty when the capture
// failed. path receives the archive's absolute path first, whatever happens.
// True when the archive was written without an error. Runs on the caller's
// thread from start to end.
bool buildBugReport(const std::string& pngImage, boost::filesystem::path& path);

// The "_system.txt" text: four lines ended by CR LF except the last.
std::string bugReportSystemSummary(const HardwareInformationProxy& record, uint64_t freeBytes);

// The options file's bytes with the text of every password element emptied
// and everything else left as it was, whether or not the file parses.
std::string withoutProxyPassword(const std::string& optionsFile);

} // namespace Vantor
