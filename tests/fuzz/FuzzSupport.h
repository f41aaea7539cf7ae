#pragma once

#include <boost/filesystem/path.hpp>

namespace Vantor::fuzz {

// Sends the log to /dev/null, so millions of runs neither fill a disk nor
// pile up lines in memory. Call once per process.
void quietLogging();

// A directory of this fuzz process's own, for targets that need files.
const boost::filesystem::path& scratchDirectory();

} // namespace Vantor::fuzz
