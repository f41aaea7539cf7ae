#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Vantor::test {

// Game archives built and read byte by byte, independently of the product's
// own archive code, so that its tests compare against a second opinion.

using NamedBytes = std::vector<std::pair<std::string, std::string>>; // UTF-8 name, content

// The four bytes of a big-endian int32.
std::string int32Bytes(int32_t value);
// A 16-bit big-endian byte count followed by the bytes.
std::string utfBytes(const std::string& utf8);
// One older-layout index record: name, absolute offset, length.
std::string oldLayoutRecord(const std::string& utf8Name, int32_t offset, int32_t length);

// The bytes of an older-layout archive holding these entries in this order.
std::string oldLayoutArchive(const NamedBytes& entries);

// What a current-layout archive holds, read back by the test's own reader;
// throws std::runtime_error on anything malformed.
struct CurrentLayoutArchive {
    NamedBytes entries;    // in index order
    NamedBytes properties; // in file order
};
CurrentLayoutArchive readCurrentLayout(const boost::filesystem::path& path);

} // namespace Vantor::test
