#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace Vantor::publish {

// Hands the file's bytes to consume block by block: archives reach
// gigabytes, and a hash of one never needs more than a block in memory.
// Throws a failure when the file cannot be read to its end.
void readBlocks(const boost::filesystem::path& file, const std::function<void(const unsigned char*, size_t)>& consume);

// The SHA-256 of the file's bytes in lower-case hex.
std::string sha256Hex(const boost::filesystem::path& file);

} // namespace Vantor::publish
