#pragma once

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vantor::publish {

// The table of contents of a game archive in the current K2P layout: entry
// names in index order and properties in file order, as UTF-8. Only a file
// whose header, footer, index and properties all agree with each other and
// with its size is taken for one.
struct K2PIndex {
    std::vector<std::string> entries;
    std::vector<std::pair<std::string, std::string>> properties;
};

std::optional<K2PIndex> readK2PIndex(const boost::filesystem::path& path);

} // namespace Vantor::publish
