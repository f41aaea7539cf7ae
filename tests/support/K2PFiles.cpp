/*
 * Builds older-layout game archives in memory and reads current-layout ones back from disk into
 * name and content pairs. The builders nest: the archive writer appends one index record per
 * entry, and each record is made of the length-prefixed string and big-endian integer helpers.
 * Reading goes the other way, from the footer at the end of the file to the index and then the
 * properties, each through a bounds-checked cursor. A broken layout rule ends the read with
 * std::runtime_error, so no partial result is returned.
 */
#include "support/K2PFiles.h"

#include "support/TestSandbox.h"

#include <stdexcept>

namespace Vantor::test {

namespace {

// Six int32 fields of four bytes each, read in order by readCurrentLayout.
constexpr size_t kFooterSize = 24;

// Reads big-endian fields from a byte range, refusing to step outside it.
class Cursor {
public:
    // Keeps a reference to bytes, which must outlive the cursor. Checking the range here lets
    // take() subtract at_ from end_ without wrapping below zero.
    Cursor(const std::string& bytes, size_t begin, size_t end, const char* what)
        : bytes_(bytes), at_(begin), end_(end), what_(what)
    {
        if (begin > end || end > bytes.size())
            fail("lies outside the file");
    }

    int32_t int32()
    {
        const std::string raw = take(4);
        uint32_t value = 0;
        // Iterating as unsigned char keeps bytes from 0x80 up from being sign-extended into the
        // higher bits.
        for (unsigned char byte : raw)
            value = (value << 8) | byte;
        return static_cast<int32_t>(value);
    }

    std::string utf()
    {
        const std::string raw = take(2);
        const size_t length = (size_t(static_cast<unsigned char>(raw[0])) << 8) | static_cast<unsigned char>(raw[1]);
        return take(length);
    }

    bool atEnd() const { return at_ == end_; }

    [[noreturn]] void fail(const std::string& why) const
    {
        throw std::runtime_error(std::string("K2P ") + what_ + ": " + why);
    }

private:
    std::string take(size_t count)
    {
        // Compares with what is left rather than adding count to at_, so a large count cannot
        // overflow the check.
        if (end_ - at_ < count)
            fail("ends inside a field");
        std::string raw = bytes_.substr(at_, count);
        at_ += count;
        return raw;
    }

    const std::string& bytes_;
    size_t at_;
    size_t end_;
    const char* what_;
};

// Rejects negatives before the cast, which would turn -1 into the largest size_t.
size_t checkedOffset(int32_t value, const char* what)
{
    if (value < 0)
        throw std::runtime_error(std::string("K2P negative ") + what);
    return static_cast<size_t>(value);
}

} // namespace

std::string int32Bytes(int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    return {char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits)};
}

std::string utfBytes(const std::string& utf8)
{
    return std::string{char(utf8.size() >> 8), char(utf8.size())} + utf8;
}

std::string oldLayoutRecord(const std::string& utf8Name, int32_t offset, int32_t length)
{
    return utfBytes(utf8Name) + int32Bytes(offset) + int32Bytes(length);
}

// Offsets count from the start of the file, hence the 4 for the leading int32 that says where the
// index begins. A single entry "a" holding "xyz" gets offset 4 and length 3, and the leading field
// is 7.
std::string oldLayoutArchive(const NamedBytes& entries)
{
    std::string data;
    std::string index;
    for (const auto& [name, content] : entries) {
        index += oldLayoutRecord(name, static_cast<int32_t>(4 + data.size()), static_cast<int32_t>(content.size()));
        data += content;
    }
    return int32Bytes(static_cast<int32_t>(4 + data.size())) + data + index;
}

CurrentLayoutArchive readCurrentLayout(const boost::filesystem::path& path)
{
    const std::string bytes = readFile(path);
    if (bytes.size() < 2 + kFooterSize)
        throw std::runtime_error("K2P file too short: " + std::to_string(bytes.size()) + " bytes");
    if (bytes[0] != 0x02 || bytes[1] != 0x01)
        throw std::runtime_error("K2P header is not 02 01");

    const size_t footerStart = bytes.size() - kFooterSize;
    Cursor footer(bytes, footerStart, bytes.size(), "footer");
    const size_t dataOffset = checkedOffset(footer.int32(), "data offset");
    const size_t dataSize = checkedOffset(footer.int32(), "data size");
    const size_t indexOffset = checkedOffset(footer.int32(), "index offset");
    const size_t entryCount = checkedOffset(footer.int32(), "entry count");
    const size_t propertiesOffset = checkedOffset(footer.int32(), "properties offset");
    const size_t propertyCount = checkedOffset(footer.int32(), "property count");
    // The data follows the two header bytes directly: a data size of 10 requires an index offset
    // of 12.
    if (dataOffset != 2 || indexOffset != dataOffset + dataSize)
        throw std::runtime_error("K2P data block does not end where the index starts");

    CurrentLayoutArchive archive;
    // The index has no size field of its own; it ends where the properties begin. The cursor
    // throws if that offset lies before the index or past the file.
    Cursor index(bytes, indexOffset, propertiesOffset, "index");
    size_t expectedOffset = 0;
    for (size_t i = 0; i < entryCount; ++i) {
        std::string name = index.utf();
        const size_t offset = checkedOffset(index.int32(), "entry offset");
        const size_t length = checkedOffset(index.int32(), "entry length");
        // The writer leaves nothing between entries.
        if (offset != expectedOffset || offset + length > dataSize)
            index.fail("entry " + name + " is not where the previous one ended");
        expectedOffset = offset + length;
        // Entry offsets are relative to the data block here, unlike the absolute ones of the older
        // layout.
        archive.entries.emplace_back(std::move(name), bytes.substr(dataOffset + offset, length));
    }
    // Catches index bytes beyond the stated entry count and data bytes that no entry covers.
    if (!index.atEnd() || expectedOffset != dataSize)
        index.fail("records and data size disagree");

    Cursor properties(bytes, propertiesOffset, footerStart, "properties");
    for (size_t i = 0; i < propertyCount; ++i) {
        // The key is read in its own statement because the evaluation order of function arguments
        // is unspecified, and two reads in one call could swap key and value.
        std::string key = properties.utf();
        archive.properties.emplace_back(std::move(key), properties.utf());
    }
    if (!properties.atEnd())
        properties.fail("bytes left after the last property");
    return archive;
}

} // namespace Vantor::test
