/*
 * Turns a release directory into a sorted map from installed name to file facts, and offers the
 * checks and comparisons made on such maps. A scan walks the directory, tests each file's name,
 * resolves links, then records size, executable flag and CRC. The CRC and size gathered there
 * later let two files be told apart without opening them. Bad names and links stop the whole scan
 * with an exception, so a returned tree holds only entries that passed.
 */
#include "FileTree.h"

#include "CheckSumToolkit.h"
#include "PublishError.h"
#include "core/TextConversion.h"
#include "platform/ExecutableFiles.h"
#include "platform/FileStreams.h"

#include <boost/filesystem/operations.hpp>

#include <array>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

constexpr std::streamsize kCompareBlock = 1 << 16;

// The file a directory entry stands for, following a link that stays inside
// the allowed root.
fs::path resolvedFile(const fs::path& entry, const fs::path& allowedRoot, const std::string& name)
{
    if (!fs::is_symlink(entry))
        return entry;
    // Canonical resolves the whole chain of links and requires the target to exist, so a dangling
    // link ends in the error branch. The result is free of links and "..", which isWithin needs.
    boost::system::error_code error;
    const fs::path target = fs::canonical(entry, error);
    if (error)
        throw badInput("release file " + entry.string() + " is a link that leads nowhere");
    if (!isWithin(target, allowedRoot))
        throw badInput("release file " + entry.string() + " is a link leading outside the release directory");
    if (fs::is_directory(target))
        throw badInput("release entry " + name + " (" + entry.string() + ") is a link to a directory, which is not supported");
    if (!fs::is_regular_file(target))
        throw badInput("release entry " + entry.string() + " is not a regular file");
    return target;
}

} // namespace

std::string nameProblem(const std::string& name)
{
    if (name.empty())
        return "the name is empty";
    if (name.front() == '/')
        return "the name is absolute";
    // The unsigned type matters: bytes of UTF-8 sequences are 0x80 and above, and as negative
    // chars they would count as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\')
            return "the name holds a backslash or a control character";
    size_t start = 0;
    // The bound is inclusive so that a trailing slash is caught: for "a/" the second round starts
    // at 2, equal to the size, and finds an empty element. For "a" the next start is 2, past the
    // size of 1, and the loop ends.
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string element = name.substr(start, end - start);
        if (element.empty() || element == "." || element == "..")
            return "the name has an empty, \".\" or \"..\" element";
        start = end + 1;
    }
    // A malformed sequence does not come back unchanged from the trip through wide text, so
    // comparing the result with the input finds it.
    if (wideToUtf8(utf8ToWide(name)) != name)
        return "the name is not UTF-8 text the updater can represent";
    return {};
}

FileTree scanRelease(const fs::path& directory, const fs::path& allowedRoot)
{
    FileTree tree;
    boost::system::error_code error;
    const fs::path root = fs::canonical(directory, error);
    if (error)
        throw badInput("cannot read release directory " + directory.string());
    fs::recursive_directory_iterator it(root, error), end;
    if (error)
        throw badInput("cannot read release directory " + directory.string());
    for (; it != end; it.increment(error)) {
        if (error)
            throw badInput("cannot read release directory " + directory.string() + ": " + error.message());
        const fs::path entry = it->path();
        // Both paths begin with the canonical root, so the relative name comes out by comparing
        // text alone, without following a link.
        const std::string name = entry.lexically_relative(root).generic_string();
        // The status is that of the entry itself, not of a link's target. A link to a directory
        // therefore is not skipped here and reaches resolvedFile, which refuses it.
        if (fs::is_directory(it->symlink_status()))
            continue;
        const std::string problem = nameProblem(name);
        if (!problem.empty())
            throw badInput("release file " + entry.string() + " cannot be published: " + problem);
        const fs::path file = resolvedFile(entry, allowedRoot, name);
        if (!fs::is_regular_file(file))
            throw badInput("release entry " + entry.string() + " is not a regular file");
        TreeFile item;
        item.source = file;
        item.size = fs::file_size(file);
        item.executable = platform::isExecutableFile(file);
        item.crc = CheckSumToolkit::computeFileCrc(file);
        tree.emplace(name, item);
    }
    return tree;
}

std::set<std::string> directoriesOf(const FileTree& tree)
{
    std::set<std::string> directories;
    for (const auto& [name, file] : tree) {
        // Each slash ends one parent name: "a/b/c" gives "a" and "a/b". The set drops the repeats
        // from files that share a directory.
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            directories.insert(name.substr(0, slash));
    }
    return directories;
}

bool sameContent(const TreeFile& first, const TreeFile& second)
{
    // Different sizes or CRCs settle the matter without reading. Equal ones do not prove equal
    // bytes, since different contents can share a CRC, so the files are then compared.
    if (first.size != second.size || first.crc != second.crc)
        return false;
    std::ifstream a = platform::openInputStream(first.source, std::ios::binary);
    std::ifstream b = platform::openInputStream(second.source, std::ios::binary);
    if (!a || !b)
        throw failure("cannot read " + first.source.string() + " or " + second.source.string());
    std::vector<char> blockA(kCompareBlock);
    std::vector<char> blockB(kCompareBlock);
    for (;;) {
        a.read(blockA.data(), kCompareBlock);
        b.read(blockB.data(), kCompareBlock);
        if (a.gcount() != b.gcount())
            return false;
        // Both counts are equal here, so zero means that both files ended together with no
        // difference found.
        if (a.gcount() == 0)
            return true;
        if (!std::equal(blockA.begin(), blockA.begin() + a.gcount(), blockB.begin()))
            return false;
    }
}

bool isWithin(const fs::path& inner, const fs::path& outer)
{
    // The comparison goes element by element, not by text: "/rel-old" begins with "/rel" as a
    // string but is not below it.
    auto element = inner.begin();
    for (auto part = outer.begin(); part != outer.end(); ++part, ++element)
        if (element == inner.end() || *element != *part)
            return false;
    return true;
}

uint64_t totalSize(const FileTree& tree)
{
    uint64_t total = 0;
    for (const auto& [name, file] : tree)
        total += file.size;
    return total;
}

} // namespace Vantor::publish
