#pragma once

#include <boost/filesystem/path.hpp>

namespace Vantor::platform {

// The full path of the running program's executable file, as the system
// knows it; empty when the system cannot tell.
boost::filesystem::path currentExecutablePath();

} // namespace Vantor::platform
