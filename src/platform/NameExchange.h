#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace Vantor::platform {

// Swaps the names of two existing files or directories of one volume in a
// single step: whoever opens either name finds one entry or the other, never
// nothing. False with the reason in error when it cannot be done, the
// entries then as they were; where the system has no such call (Windows) or
// the file system refuses it, the caller does without.
bool exchangeNames(const boost::filesystem::path& first, const boost::filesystem::path& second,
                   boost::system::error_code& error);

} // namespace Vantor::platform
