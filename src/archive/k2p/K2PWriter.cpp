/*
 * Writes a K2P archive in one forward pass: a two-byte header, the entry contents end to end, then
 * an index, the properties and a footer that locates them. Contents go straight to the file, while
 * the three tables build up in memory because offsets and lengths are known only as data passes.
 * The calls run open, then beginEntry, writeData and endEntry for each entry, then close, which
 * writes the tables. state_ enforces this order, and position_ follows the bytes written so that
 * recorded offsets match the file.
 */
#include "archive/k2p/K2PWriter.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "system/FilesystemUtility.h"
#include "system/OwnFile.h"

namespace Vantor {

namespace {

constexpr uint32_t kIndexCapacity = 2048;
constexpr uint32_t kPropertyCapacity = 1024;
constexpr uint32_t kFooterCapacity = 2048;
constexpr int32_t kDataOffset = 2;
// A plain char array has no terminator, so sizeof gives 2, which must stay equal to kDataOffset.
constexpr char kHeader[] = {0x02, 0x01};

// Keeps the low 32 bits without a check; callers rely on fitsFormat to keep file offsets in range.
void putInt32(io::ByteBuffer& table, int64_t value)
{
    table.putUInt32(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

} // namespace

K2PWriter::K2PWriter() : K2PWriter(kMaximumFilePosition) {}

K2PWriter::K2PWriter(int64_t maximumFilePosition)
    : indexTable_(io::ORDER_BIG_ENDIAN, kIndexCapacity, true),
      propertyTable_(io::ORDER_BIG_ENDIAN, kPropertyCapacity, true),
      footerTable_(io::ORDER_BIG_ENDIAN, kFooterCapacity, true), maximumFilePosition_(maximumFilePosition)
{
}

// Finishes an archive that was left open. Nothing may escape, because an exception leaving a
// destructor ends the program.
K2PWriter::~K2PWriter()
{
    if (!file_)
        return;
    try {
        close();
    } catch (...) {
        LOG_ERROR(L"Fail to close file");
    }
}

bool K2PWriter::removePrevious(const boost::filesystem::path& path)
{
    if (FilesystemUtility::removeIfExists(path))
        return true;
    // Whatever the forced removal achieves, the caller asked for this file
    // and it was held: better to fail than to write beside a stale one.
    if (FilesystemUtility::forceRemove(path))
        LOG_ERROR(L"File exists, cant overwrite");
    else
        LOG_ERROR(L"Previous file cant be removed");
    return false;
}

bool K2PWriter::open(const boost::filesystem::path& path, bool overwrite)
{
    if (state_ != STATE_CONSTRUCTED)
        return badSequence();
    if (overwrite && FilesystemUtility::exists(path) && !removePrevious(path))
        return false;

    // Never through a link left at the name.
    auto file = std::make_unique<OwnFile>(path);
    if (!file->isOpen()) {
        LOG_ERROR(L"Fail to open file");
        return false;
    }
    // Set only once the stream is open, so a failed open leaves state_ and the footer untouched
    // and can be tried again.
    file_ = std::move(file);
    putInt32(footerTable_, kDataOffset);
    state_ = STATE_OPENED;
    return writeHeader();
}

bool K2PWriter::writeHeader()
{
    if (state_ != STATE_OPENED || !file_) {
        LOG_ERROR(L"File not open, cant write content");
        return false;
    }
    file_->stream().write(kHeader, sizeof kHeader);
    if (!file_->stream()) {
        LOG_ERROR(L"Fail to write in file");
        return false;
    }
    position_ = sizeof kHeader;
    state_ = STATE_HEADER_WRITTEN;
    return true;
}

bool K2PWriter::beginEntry(const std::wstring& name)
{
    if (state_ != STATE_HEADER_WRITTEN && state_ != STATE_ENTRY_ENDED)
        return badSequence();
    // The name first: a name too long for the index throws before anything
    // of this entry is counted.
    indexTable_.putUTF(wideToUtf8(name));
    // Entry offsets count from the end of the header: after a first entry of 5 bytes, position_ is
    // 7 and the second entry records 5. endEntry completes the record with the length.
    putInt32(indexTable_, position_ - kDataOffset);
    ++entryCount_;
    entryLength_ = 0;
    state_ = STATE_IN_ENTRY;
    return true;
}

bool K2PWriter::writeData(const char* bytes, size_t count)
{
    if (state_ != STATE_IN_ENTRY)
        return badSequence();
    // The first test keeps a huge size_t from turning negative in the cast and passing fitsFormat.
    if (count > static_cast<size_t>(maximumFilePosition_) || !fitsFormat(static_cast<int64_t>(count))) {
        LOG_ERROR(L"Cannot add %llu bytes at position %lld : K2P offsets and sizes stop at %lld bytes",
                  static_cast<unsigned long long>(count), static_cast<long long>(position_),
                  static_cast<long long>(maximumFilePosition_));
        return false;
    }
    if (!writeBytes(bytes, count))
        return false;
    const auto added = static_cast<int64_t>(count);
    position_ += added;
    entryLength_ += added;
    dataSize_ += added;
    return true;
}

bool K2PWriter::endEntry()
{
    if (state_ != STATE_IN_ENTRY)
        return badSequence();
    putInt32(indexTable_, entryLength_);
    state_ = STATE_ENTRY_ENDED;
    return true;
}

// Accepted in any state, but only properties added before close writes the table reach the file.
bool K2PWriter::addProperty(const std::wstring& key, const std::wstring& value)
{
    const std::string keyText = wideToUtf8(key);
    const std::string valueText = wideToUtf8(value);
    // Checked before the key goes in, so that a refused value never leaves
    // a key without its value in the table.
    if (valueText.size() > 0xFFFF)
        throw io::BufferStringFormatException(valueText.size(), propertyTable_.remaining());
    propertyTable_.putUTF(keyText);
    propertyTable_.putUTF(valueText);
    ++propertyCount_;
    return true;
}

bool K2PWriter::writeIndex()
{
    if (state_ != STATE_HEADER_WRITTEN && state_ != STATE_ENTRY_ENDED)
        return badSequence();
    if (!fitsFormat(indexTable_.position())) {
        LOG_ERROR(L"Cannot write the K2P index : properties offset beyond %lld bytes",
                  static_cast<long long>(maximumFilePosition_));
        return false;
    }
    // Entries of 5 and 3 bytes give data size 8, index offset 10 and count 2. Unlike entry
    // offsets, the index offset counts from the start of the file.
    putInt32(footerTable_, dataSize_);
    putInt32(footerTable_, position_);
    putInt32(footerTable_, entryCount_);
    if (!writeTable(indexTable_))
        return false;
    state_ = STATE_INDEX_WRITTEN;
    return true;
}

bool K2PWriter::writeProperties()
{
    if (state_ != STATE_INDEX_WRITTEN)
        return badSequence();
    // writeIndex has moved position_ past the index, so this is where the properties start, even
    // when there are none.
    putInt32(footerTable_, position_);
    putInt32(footerTable_, propertyCount_);
    if (!writeTable(propertyTable_))
        return false;
    state_ = STATE_PROPERTIES_WRITTEN;
    return true;
}

bool K2PWriter::writeFooter()
{
    if (state_ != STATE_HEADER_WRITTEN && state_ != STATE_INDEX_WRITTEN && state_ != STATE_PROPERTIES_WRITTEN)
        return badSequence();
    if (!writeTable(footerTable_))
        return false;
    state_ = STATE_FOOTER_WRITTEN;
    return true;
}

bool K2PWriter::close()
{
    if (!file_) {
        LOG_ERROR(L"Already closed");
        return false;
    }
    // A failed step leaves an incomplete file, which the caller's checksum
    // catches; the answer is only about closing.
    if (writeIndex() && writeProperties())
        writeFooter();
    // Only what closing itself reports counts here: an earlier failed write
    // was already logged.
    file_->stream().clear();
    const bool closed = file_->close();
    // Dropped before the result is tested, so after a failed close neither a second call nor the
    // destructor writes again.
    file_.reset();
    if (!closed) {
        LOG_ERROR(L"Fail to close file");
        return false;
    }
    state_ = STATE_CLOSED;
    return true;
}

bool K2PWriter::writeTable(const io::ByteBuffer& table)
{
    if (!writeBytes(reinterpret_cast<const char*>(table.array()), table.position()))
        return false;
    position_ += table.position();
    return true;
}

// Leaves position_ alone; callers add the count only after success.
bool K2PWriter::writeBytes(const char* bytes, size_t count)
{
    if (!file_) {
        LOG_ERROR(L"Failed to write in file");
        return false;
    }
    file_->stream().write(bytes, static_cast<std::streamsize>(count));
    if (!file_->stream()) {
        LOG_ERROR(L"Failed to write in file");
        return false;
    }
    return true;
}

bool K2PWriter::fitsFormat(int64_t bytesToAdd) const
{
    // Subtracting avoids the overflow a sum could hit: with limit 100 and position 10, 90 bytes
    // fit and 91 do not.
    return bytesToAdd <= maximumFilePosition_ - position_;
}

bool K2PWriter::badSequence() const
{
    LOG_ERROR(L"Bad content sequence");
    return false;
}

} // namespace Vantor
