#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace Vantor {

// One entry of a zip archive as its headers describe it: deflated, a UTF-8
// name, made on Unix, no zip64 (every size and offset fits 32 bits).
struct ZipEntryRecord {
    std::string name;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
    uint32_t offset = 0; // of the local header
    uint16_t dosTime = 0;
    uint16_t dosDate = (1 << 5) | 1; // 1 January 1980, the format's first day
    uint32_t unixMode = 0644;
};

// The byte layouts of the zip records both our writers produce.
namespace zipRecords {

constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
// Where the compressed size sits in a local header, for a writer that only
// knows it once the data is written.
constexpr uint64_t kCompressedSizeAt = 18;

std::string localHeader(const ZipEntryRecord& entry);
std::string centralDirectoryEntry(const ZipEntryRecord& entry);
std::string endOfCentralDirectory(uint16_t entryCount, uint32_t directorySize, uint32_t directoryOffset);
std::string little32(uint32_t value);

} // namespace zipRecords

} // namespace Vantor
