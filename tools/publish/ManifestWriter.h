#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tinyxml2 {
class XMLElement;
} // namespace tinyxml2

namespace Vantor::publish {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// One new archive a split writes: its place, CRC-32, properties and entries.
struct SplitDestination {
    std::string path;
    uint32_t crc = 0;
    Attributes properties;
    std::vector<std::string> entries;
};

// One action of an install manifest, as the updater reads it.
struct ManifestActionSpec {
    std::string kind; // the "action" attribute
    Attributes attributes;
    std::vector<SplitDestination> destinations; // splitArchive only

    static ManifestActionSpec add(const std::string& nameFrom, const std::string& nameTo, uint32_t crc);
    static ManifestActionSpec patch(const std::string& nameFrom, const std::string& nameTo, uint32_t crc);
    static ManifestActionSpec remove(const std::string& name);
    static ManifestActionSpec move(const std::string& nameFrom, const std::string& nameTo);
    static ManifestActionSpec registerComponent(const std::string& name);
    static ManifestActionSpec split(const std::string& source, uint32_t sourceCrc,
                                    std::vector<SplitDestination> destinations);
};

// Upper-case hexadecimal, eight digits, as manifests and definitions write CRCs.
std::string crcText(uint32_t crc);

// The action's "file" element, appended to parent.
tinyxml2::XMLElement* appendAction(tinyxml2::XMLElement& parent, const ManifestActionSpec& action);

// Writes "manifest.xml" with the actions in order.
void writeManifest(const boost::filesystem::path& path, const std::vector<ManifestActionSpec>& actions);

} // namespace Vantor::publish
