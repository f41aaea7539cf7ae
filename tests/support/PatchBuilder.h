#pragma once

#include "update/PatchDefinition.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Vantor::test {

// One file an archive brings.
struct ArchiveFile {
    std::string name;
    std::string content;
};

// Writes a patch archive, a zip holding "manifest.xml" and the files, and
// describes it as the update server's definitions would (CRC-32, sizes,
// entries; no locations).
PatchArchive writePatchArchive(const boost::filesystem::path& zipPath, const std::string& manifest,
                               const std::vector<ArchiveFile>& files);

// A manifest document with these "file" elements.
std::string manifestXml(const std::vector<std::string>& fileElements);

// The CRC-32 of the bytes as a manifest writes it (upper-case hexadecimal).
std::string crcText(const std::string& content);

} // namespace Vantor::test
