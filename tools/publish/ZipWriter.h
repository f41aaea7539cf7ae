#pragma once

#include "core/ZipRecords.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Vantor::publish {

// Writes a zip archive the updater extracts: deflated entries read from
// files in blocks, UTF-8 names, a fixed time stamp and Unix permissions,
// so that the same files always give the same bytes. No zip64: the update
// definitions describe archives with 32-bit sizes.
class ZipWriter {
public:
    explicit ZipWriter(const boost::filesystem::path& path);
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds the file's bytes as entry name; crc is the file's CRC-32.
    void addFile(const std::string& name, const boost::filesystem::path& source, uint32_t crc, bool executable);
    // Writes the central directory and closes the file.
    void finish();

    uint32_t entryCount() const { return static_cast<uint32_t>(entries_.size()); }
    uint64_t uncompressedSize() const { return uncompressedSize_; }

    // The deflated size of a file at the level entries use, without writing it.
    static uint64_t deflatedSize(const boost::filesystem::path& source);

private:
    void write(const std::string& bytes);
    uint64_t position();

    boost::filesystem::path path_;
    std::ofstream file_;
    std::vector<ZipEntryRecord> entries_;
    uint64_t uncompressedSize_ = 0;
};

} // namespace Vantor::publish
