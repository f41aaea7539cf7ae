#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <string_view>

namespace Vantor::platform {

// Replaces the file's content so that a crash leaves either the old or the
// new content, never a cut-off file: the bytes go to a temporary file beside
// it (target + ".tmp"), are flushed to disk, the temporary is renamed over
// the target and the directory is flushed. Whatever stands at the
// temporary's name (a link included) is removed first, never written
// through.
bool replaceFileDurably(const boost::filesystem::path& target, std::string_view content,
                        boost::system::error_code& error);

} // namespace Vantor::platform
