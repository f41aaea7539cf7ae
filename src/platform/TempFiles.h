#pragma once

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

namespace Vantor::platform {

// The system's directory for temporary files, ending with a separator.
std::wstring systemTempDirectory();

// Creates a new empty file with a unique name made of the prefix and a
// system-chosen part in the directory, and returns its path; nothing when
// the directory does not exist or the file cannot be created.
std::optional<boost::filesystem::path> createUniqueFile(const boost::filesystem::path& directory,
                                                        const std::wstring& prefix);

} // namespace Vantor::platform
