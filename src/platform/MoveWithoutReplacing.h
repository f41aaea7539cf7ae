#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace Vantor::platform {

// Renames a file or directory within its volume, failing (instead of
// replacing it) when the target already exists.
bool moveWithoutReplacing(const boost::filesystem::path& from, const boost::filesystem::path& to,
                          boost::system::error_code& error);

} // namespace Vantor::platform
