#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace Vantor {

// One entry of a game archive as a reader finds it.
struct ArchiveEntry {
    std::wstring name;
    // Length in bytes.
    int32_t size = 0;
    // False when there is no such entry.
    bool valid = false;
};

// Reads the named entries of a game archive.
class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    virtual bool open(const boost::filesystem::path& path) = 0;
    virtual bool close() = 0;
    // The entry at the reading cursor, which then advances; it becomes the
    // entry that read() copies from.
    virtual ArchiveEntry nextEntry() = 0;
    // Moves the cursor to the entry of exactly that name, then as nextEntry().
    virtual ArchiveEntry findEntry(const std::wstring& name) = 0;
    // Copies up to maxBytes of the current entry into buffer + offset; the
    // count copied, 0 at the end of the entry.
    virtual int read(char* buffer, int offset, int maxBytes) = 0;
};

} // namespace Vantor
