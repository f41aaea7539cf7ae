#pragma once

#include <boost/filesystem/path.hpp>

namespace Vantor::publish {

// Writes the VCDIFF delta (RFC 3284, with xdelta3's window checksums) that
// turns source into target. Both files are read in blocks: the target
// window by window, the source on demand through a small cache of blocks,
// so memory stays bounded whatever the file sizes. Throws on failure.
void encodeDelta(const boost::filesystem::path& source, const boost::filesystem::path& target,
                 const boost::filesystem::path& delta);

} // namespace Vantor::publish
