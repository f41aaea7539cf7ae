/*
 * Reads the entry names and properties of an archive by way of its footer, without touching the
 * entries' data. The footer at the end of the file gives the places and counts of two tables,
 * which are loaded whole and parsed in turn. Every step checks its figures against the earlier
 * ones, and the first disagreement yields an empty result instead of an exception.
 */
#include "K2PIndex.h"

#include "platform/FileStreams.h"

#include <boost/filesystem/operations.hpp>

#include <cstdint>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

// Six 32-bit fields of four bytes each.
constexpr int64_t kFooterSize = 24;
// The data starts right after the two header bytes.
constexpr int64_t kDataOffset = 2;
// Tables larger than this are not read: no game archive has such an index.
constexpr int64_t kMaximumTables = 64 << 20;

// Reads big-endian fields from a table, failing softly at its end.
class TableReader {
public:
    explicit TableReader(const std::string& bytes) : bytes_(bytes) {}

    bool int32(int32_t& value)
    {
        // The position never passes the end, so this unsigned subtraction cannot wrap round.
        if (bytes_.size() - position_ < 4)
            return false;
        uint32_t raw = 0;
        // The first byte ends up highest: 00 00 01 02 gives 258.
        for (int i = 0; i < 4; ++i)
            raw = (raw << 8) | static_cast<unsigned char>(bytes_[position_++]);
        value = static_cast<int32_t>(raw);
        return true;
    }

    bool utf(std::string& text)
    {
        if (bytes_.size() - position_ < 2)
            return false;
        // Two length bytes, high one first, count the bytes of the text and not its characters: 00
        // 05 announces five bytes.
        const size_t length = (static_cast<unsigned char>(bytes_[position_]) << 8) |
                              static_cast<unsigned char>(bytes_[position_ + 1]);
        position_ += 2;
        if (bytes_.size() - position_ < length)
            return false;
        text = bytes_.substr(position_, length);
        position_ += length;
        return true;
    }

    bool atEnd() const { return position_ == bytes_.size(); }

private:
    // A reference, so the string must outlive the reader.
    const std::string& bytes_;
    size_t position_ = 0;
};

bool readAt(std::ifstream& file, int64_t offset, int64_t size, std::string& bytes)
{
    bytes.assign(static_cast<size_t>(size), '\0');
    file.seekg(offset);
    file.read(bytes.data(), size);
    // A short read, or a seek that failed, leaves the count below size.
    return file.gcount() == size;
}

} // namespace

std::optional<K2PIndex> readK2PIndex(const fs::path& path)
{
    boost::system::error_code error;
    const int64_t fileSize = static_cast<int64_t>(fs::file_size(path, error));
    if (error || fileSize < kDataOffset + kFooterSize)
        return std::nullopt;
    std::ifstream file = platform::openInputStream(path, std::ios::binary);
    std::string header;
    std::string footerBytes;
    if (!file || !readAt(file, 0, 2, header) || header != std::string("\x02\x01", 2)
        || !readAt(file, fileSize - kFooterSize, kFooterSize, footerBytes))
        return std::nullopt;
    TableReader footer(footerBytes);
    int32_t dataOffset = 0, dataSize = 0, indexOffset = 0, entryCount = 0, propertiesOffset = 0, propertyCount = 0;
    // The results need no check, because footerBytes holds exactly the 24 bytes these six reads
    // take.
    footer.int32(dataOffset);
    footer.int32(dataSize);
    footer.int32(indexOffset);
    footer.int32(entryCount);
    footer.int32(propertiesOffset);
    footer.int32(propertyCount);
    // The file must be header, data, index, properties and footer without gaps: 100 bytes of data
    // put the index at 102. These limits also keep the table sizes computed below from being
    // negative or huge.
    if (dataOffset != kDataOffset || dataSize < 0 || indexOffset != kDataOffset + dataSize || entryCount < 0
        || propertiesOffset < indexOffset || propertyCount < 0 || propertiesOffset > fileSize - kFooterSize
        || fileSize - kFooterSize - indexOffset > kMaximumTables)
        return std::nullopt;

    std::string indexBytes;
    std::string propertyBytes;
    if (!readAt(file, indexOffset, propertiesOffset - indexOffset, indexBytes)
        || !readAt(file, propertiesOffset, fileSize - kFooterSize - propertiesOffset, propertyBytes))
        return std::nullopt;

    K2PIndex index;
    TableReader records(indexBytes);
    int64_t expectedOffset = 0;
    // An exaggerated count does no harm to the loop, since the first record past the table's end
    // fails to read.
    for (int32_t i = 0; i < entryCount; ++i) {
        std::string name;
        int32_t offset = 0, length = 0;
        // Entries lie one after another in the data, in index order.
        if (!records.utf(name) || !records.int32(offset) || !records.int32(length) || offset != expectedOffset
            || length < 0)
            return std::nullopt;
        // Lengths of 10 and 20 demand offsets 0 and 10 and a data size of 30. The sum is kept in
        // 64 bits, so many large lengths cannot overflow it.
        expectedOffset += length;
        index.entries.push_back(name);
    }
    // Leftover bytes mean that the count and the table disagree.
    if (!records.atEnd() || expectedOffset != dataSize)
        return std::nullopt;
    TableReader properties(propertyBytes);
    for (int32_t i = 0; i < propertyCount; ++i) {
        std::string key, value;
        if (!properties.utf(key) || !properties.utf(value))
            return std::nullopt;
        index.properties.emplace_back(key, value);
    }
    if (!properties.atEnd())
        return std::nullopt;
    return index;
}

} // namespace Vantor::publish
