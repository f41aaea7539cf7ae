#include "core/ZipRecords.h"

namespace Vantor::zipRecords {

namespace {

constexpr uint16_t kVersionNeeded = 20;
// Made on Unix: unzip takes names "made on DOS" for code page 437 even with
// the UTF-8 flag set.
constexpr uint16_t kMadeByUnix = (3 << 8) | 20;
constexpr uint16_t kUtf8Names = 0x0800;
constexpr uint16_t kDeflated = 8;
constexpr uint32_t kRegularFile = 0100000;

void put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// The fields a local header and a directory entry share, from "version needed".
void putCommonFields(std::string& out, const ZipEntryRecord& entry)
{
    put16(out, kVersionNeeded);
    put16(out, kUtf8Names);
    put16(out, kDeflated);
    put16(out, entry.dosTime);
    put16(out, entry.dosDate);
    put32(out, entry.crc);
    put32(out, entry.compressedSize);
    put32(out, entry.size);
    put16(out, static_cast<uint16_t>(entry.name.size()));
    put16(out, 0); // extra field
}

} // namespace

std::string localHeader(const ZipEntryRecord& entry)
{
    std::string header;
    put32(header, 0x04034b50);
    putCommonFields(header, entry);
    return header + entry.name;
}

std::string centralDirectoryEntry(const ZipEntryRecord& entry)
{
    std::string record;
    put32(record, 0x02014b50);
    put16(record, kMadeByUnix);
    putCommonFields(record, entry);
    put16(record, 0); // comment
    put16(record, 0); // disk
    put16(record, 0); // internal attributes
    put32(record, (kRegularFile | entry.unixMode) << 16);
    put32(record, entry.offset);
    return record + entry.name;
}

std::string endOfCentralDirectory(uint16_t entryCount, uint32_t directorySize, uint32_t directoryOffset)
{
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0); // this disk
    put16(end, 0); // the directory's disk
    put16(end, entryCount);
    put16(end, entryCount);
    put32(end, directorySize);
    put32(end, directoryOffset);
    put16(end, 0); // comment
    return end;
}

std::string little32(uint32_t value)
{
    std::string out;
    put32(out, value);
    return out;
}

} // namespace Vantor::zipRecords
