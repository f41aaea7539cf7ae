#pragma once

#include <boost/filesystem/path.hpp>

namespace Vantor::platform {

// Placeholder until the signature check is written.
bool verifyCodeSignature(const boost::filesystem::path& program);

} // namespace Vantor::platform
