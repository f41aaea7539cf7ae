#pragma once

#include <boost/filesystem/path.hpp>

namespace Vantor::platform {

// Whether the file at path is a program the system would run: on POSIX, a
// file with an execute permission bit (for anyone); on Windows, where files
// carry no such bit, a file whose extension the system runs directly or
// through its command interpreter (.exe, .com, .bat, .cmd). A file that
// cannot be examined is not one.
bool isExecutableFile(const boost::filesystem::path& path);

} // namespace Vantor::platform
