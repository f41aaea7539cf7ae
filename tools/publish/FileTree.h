#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace Vantor::publish {

// One file of a release as it will be installed.
struct TreeFile {
    boost::filesystem::path source; // where its bytes are read from
    uint64_t size = 0;
    uint32_t crc = 0;
    bool executable = false;
};

// The files of one component at one version, by installed name: relative,
// '/'-separated UTF-8, in byte order (which makes every walk sorted and the
// output deterministic).
using FileTree = std::map<std::string, TreeFile>;

// Reads a release directory. Links are followed when they lead to a file
// inside allowedRoot; a link leading elsewhere, a link to a directory and a
// name the updater cannot represent are refused as bad input.
FileTree scanRelease(const boost::filesystem::path& directory, const boost::filesystem::path& allowedRoot);

// Names of the directories that hold the tree's files ("a", "a/b" for a/b/c).
std::set<std::string> directoriesOf(const FileTree& tree);

// True when both files hold the same bytes (read side by side, in blocks).
bool sameContent(const TreeFile& first, const TreeFile& second);

// Checks a relative '/'-separated name: no empty, "." or ".." element, no
// backslash or control character, valid UTF-8 that survives the updater's
// 16-bit text conversion both ways. Empty string when fine, else the reason.
std::string nameProblem(const std::string& name);

// True when inner is outer or lies below it (both absolute and normalised).
bool isWithin(const boost::filesystem::path& inner, const boost::filesystem::path& outer);

// The total size of the tree's files.
uint64_t totalSize(const FileTree& tree);

} // namespace Vantor::publish
