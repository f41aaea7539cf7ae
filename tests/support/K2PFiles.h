#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <utility>
#include <vector>

namespace Vantor::test {

// Placeholder until the game archive helpers are written.
using NamedBytes = std::vector<std::pair<std::string, std::string>>; // UTF-8 name, content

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
