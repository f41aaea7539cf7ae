#include "archive/k2pold/K2POldReader.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "io/ByteBuffer.h"
#include "platform/FileStreams.h"
#include "system/FilesystemUtility.h"

#include <algorithm>
#include <climits>

namespace Vantor {

namespace {

constexpr int64_t kHeaderSize = 4;

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The archive stores names as UTF-8 of 16-bit units, so a character beyond
// the BMP arrives as two surrogates. Where wchar_t holds whole characters,
// join them again: the name then equals the one the archive was made from.
std::wstring decodeName(const std::string& utf8)
{
    std::wstring units = utf8ToWide(utf8);
    if constexpr (sizeof(wchar_t) == 2) {
        return units;
    } else {
        std::wstring name;
        name.reserve(units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            const auto unit = static_cast<uint32_t>(units[i]);
            const auto next = i + 1 < units.size() ? static_cast<uint32_t>(units[i + 1]) : 0u;
            if (isHighSurrogate(unit) && isLowSurrogate(next)) {
                name.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)));
                ++i;
            } else {
                name.push_back(units[i]);
            }
        }
        return name;
    }
}

// The name as 16-bit code units, the order of the archive's entries.
std::u16string sortKey(const std::wstring& name)
{
    std::u16string key;
    key.reserve(name.size());
    for (wchar_t character : name) {
        auto code = static_cast<uint32_t>(character);
        if (code > 0xFFFF) {
            code -= 0x10000;
            key.push_back(static_cast<char16_t>(0xD800 | ((code >> 10) & 0x3FF)));
            key.push_back(static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
        } else {
            key.push_back(static_cast<char16_t>(code));
        }
    }
    return key;
}

int32_t readInt32(io::ByteBuffer& buffer)
{
    return static_cast<int32_t>(buffer.getUInt32());
}

// For "%i" in a log line: values beyond an int are shown at its bounds.
int asLogInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

K2POldReader::K2POldReader() : cursor_(entries_.end()) {}

K2POldReader::~K2POldReader()
{
    if (file_)
        close();
}

bool K2POldReader::open(const boost::filesystem::path& path)
{
    if (file_)
        close();
    forgetEntries();
    if (!FilesystemUtility::exists(path)) {
        LOG_ERROR(L"Error while opening archive %s : K2P archive doesn't exist", path.wstring());
        return false;
    }
    file_ = std::make_unique<std::ifstream>(platform::openInputStream(path, std::ios::binary));
    if (!file_->is_open()) {
        file_.reset();
        LOG_ERROR(L"Error while opening K2P file %s", path.wstring());
        return false;
    }

    file_->seekg(0, std::ios::end);
    const int64_t fileSize = file_->fail() ? 0 : static_cast<int64_t>(file_->tellg());
    if (readIndex(fileSize)) {
        cursor_ = entries_.begin();
        return true;
    }
    // Nothing of a refused index stays findable: its offsets are not trusted.
    forgetEntries();
    file_.reset();
    return false;
}

bool K2POldReader::readIndex(int64_t fileSize)
{
    char header[kHeaderSize];
    int64_t got = 0;
    if (!readAt(0, header, kHeaderSize, got)) {
        LOG_ERROR(L"Unable to read 4 bytes for K2P header offset");
        return false;
    }
    io::ByteBuffer headerBuffer(io::ORDER_BIG_ENDIAN, reinterpret_cast<uint8_t*>(header), kHeaderSize, true);
    const int32_t indexOffset = readInt32(headerBuffer);
    const int64_t indexSize = fileSize - indexOffset;
    if (indexSize < 1 || indexOffset < 1) {
        LOG_ERROR(L"Inconsistent K2P index data : index size = %i, index offset = %i", asLogInt(indexSize),
                  indexOffset);
        return false;
    }
    // The byte buffer counts in 32 bits; no genuine index comes near this.
    if (indexSize > INT32_MAX) {
        LOG_ERROR(L"K2P index too large : %lld bytes", static_cast<long long>(indexSize));
        return false;
    }

    std::string index(static_cast<size_t>(indexSize), '\0');
    if (!readAt(indexOffset, index.data(), indexSize, got)) {
        LOG_ERROR(L"Unable to read the whole K2P index : %i bytes read, %i expected", asLogInt(got),
                  asLogInt(indexSize));
        return false;
    }
    if (!readRecords(index, fileSize))
        return false;
    entryCount_ = static_cast<int32_t>(entries_.size());
    LOG_DEBUG(L"Entries found : %i", entryCount_);
    return true;
}

bool K2POldReader::readRecords(std::string& index, int64_t fileSize)
{
    io::ByteBuffer buffer(io::ORDER_BIG_ENDIAN, reinterpret_cast<uint8_t*>(index.data()),
                          static_cast<uint32_t>(index.size()), true);
    while (buffer.hasRemaining()) {
        Record record;
        try {
            record.name = decodeName(buffer.getUTF());
            record.offset = readInt32(buffer);
            record.length = readInt32(buffer);
        } catch (const io::BufferException&) {
            LOG_ERROR(L"Error while reading K2P Index : not enough data. Index may be corrupted.");
            return false;
        }
        // Checked here rather than when reading: an archive whose index
        // points outside itself is damaged as a whole, and a reader that
        // answered such an entry with fewer bytes would let a copy end
        // short without anyone noticing.
        if (record.offset < 0 || record.length < 0 || int64_t{record.offset} + record.length > fileSize) {
            LOG_ERROR(L"K2P entry %s lies outside the archive : offset %i, length %i, archive size %lld", record.name,
                      record.offset, record.length, static_cast<long long>(fileSize));
            return false;
        }
        entries_.insert_or_assign(sortKey(record.name), std::move(record));
    }
    return true;
}

bool K2POldReader::readAt(int64_t offset, char* destination, int64_t count, int64_t& bytesRead)
{
    bytesRead = 0;
    if (!file_)
        return false;
    file_->clear();
    file_->seekg(offset);
    if (file_->fail())
        return false;
    file_->read(destination, count);
    bytesRead = file_->gcount();
    return bytesRead == count;
}

bool K2POldReader::close()
{
    if (!file_)
        return false;
    // A read that stopped at the end of the file leaves its mark on the
    // stream; only the close itself is reported.
    file_->clear();
    file_->close();
    const bool closed = !file_->fail();
    if (!closed)
        LOG_ERROR(L"Error while closing archive file : %i", -1);
    file_.reset();
    return closed;
}

ArchiveEntry K2POldReader::nextEntry()
{
    if (cursor_ == entries_.end()) {
        forgetCurrentEntry();
        return {};
    }
    const Record& record = cursor_->second;
    currentStart_ = record.offset;
    currentLength_ = record.length;
    currentPosition_ = record.offset;
    ++cursor_;
    return {record.name, record.length, true};
}

ArchiveEntry K2POldReader::findEntry(const std::wstring& name)
{
    cursor_ = entries_.find(sortKey(name));
    return nextEntry();
}

int K2POldReader::read(char* buffer, int offset, int maxBytes)
{
    if (!file_ || currentStart_ < 0 || buffer == nullptr || offset < 0 || maxBytes <= 0)
        return 0;
    const int64_t count = std::min<int64_t>(currentStart_ + currentLength_ - currentPosition_, maxBytes);
    if (count <= 0)
        return 0;
    int64_t got = 0;
    readAt(currentPosition_, buffer + offset, count, got);
    if (got > 0)
        currentPosition_ += got;
    return static_cast<int>(got);
}

void K2POldReader::forgetEntries()
{
    entries_.clear();
    entryCount_ = 0;
    cursor_ = entries_.end();
    forgetCurrentEntry();
}

void K2POldReader::forgetCurrentEntry()
{
    currentStart_ = -1;
    currentLength_ = -1;
    currentPosition_ = -1;
}

} // namespace Vantor
