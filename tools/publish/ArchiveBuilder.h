#pragma once

#include "FileTree.h"
#include "Progress.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vantor::publish {

// One patch archive to make: the files of a component at one version (none
// for an installation from nothing) and at the next.
struct ArchiveRequest {
    std::string component;
    std::string fromVersion; // "empty" for an installation from nothing
    std::string toVersion;
    const FileTree* from = nullptr;
    const FileTree* to = nullptr;
    std::vector<std::string> registrations; // components this archive registers
    boost::filesystem::path zipPath;
    boost::filesystem::path workDirectory; // scratch space, emptied afterwards
};

// What the definitions and the summary say about an archive.
struct ArchiveResult {
    uint32_t crc = 0;
    std::string sha256; // lower-case hex
    uint64_t size = 0;
    uint64_t uncompressedSize = 0;
    uint32_t entries = 0;
    std::map<std::string, int> actions; // count by action name
};

// Files below this size are always added whole: a delta saves too little.
constexpr uint64_t kMinimumDeltaSize = 64 * 1024;

// Makes the archive: "manifest.xml" and the files it brings. The actions run
// in an order that an installation killed at any point and run again still
// completes: splits (their sources still present), deltas, removal of the
// files that are gone, moves, removal of directories left empty, additions,
// then registrations.
ArchiveResult buildArchive(const ArchiveRequest& request, const Progress& progress);

} // namespace Vantor::publish
