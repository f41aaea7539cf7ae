/*
 * Builds the archive front to back, never seeking. Each addEntry() compresses its bytes in memory,
 * writes a local header and the data, and keeps a record; close() turns the records into the
 * directory that ends the file. Output goes through write(), because written_ doubles as the
 * current file offset. Without close() the file has no directory, as destruction does not write
 * one.
 */
#include "core/ZipFileWriter.h"

#include "platform/FileStreams.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <zlib.h>

namespace Vantor {

namespace {

using zipRecords::kLimit;

// The raw deflate stream zip entries hold (no zlib header), or false.
bool deflateAll(const std::string& bytes, std::string& out)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // Room for the worst case, so the single deflate() call with Z_FINISH can end the stream; the
    // resize after it trims the rest.
    out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

// The format's time fields count from 1980; an earlier clock gives 1980.
void dosNow(uint16_t& time, uint16_t& date)
{
    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    const boost::gregorian::date day = now.date();
    const boost::posix_time::time_duration clock = now.time_of_day();
    const int year = day.year() < 1980 ? 0 : day.year() - 1980;
    // Seven bits of year, four of month, five of day: 17 May 2024 is 44, 5, 17, giving 0x58B1.
    date = static_cast<uint16_t>((year << 9) | (day.month() << 5) | day.day());
    // Seconds are stored halved to fit five bits, so 13:45:30 becomes 0x6DAF and odd seconds round
    // down.
    time = static_cast<uint16_t>((clock.hours() << 11) | (clock.minutes() << 5) | (clock.seconds() / 2));
}

} // namespace

ZipFileWriter::ZipFileWriter(const boost::filesystem::path& path)
    : file_(platform::openOutputStream(path, std::ios::binary | std::ios::trunc | std::ios::out))
{
    failed_ = !file_;
}

void ZipFileWriter::write(const std::string& bytes)
{
    if (failed_)
        return;
    // The limit is tested first, so a block that would pass it is not written even in part.
    if (written_ + bytes.size() > kLimit || !file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        failed_ = true;
    else
        written_ += bytes.size();
}

bool ZipFileWriter::addEntry(const std::string& utf8Name, const std::string& bytes)
{
    if (failed_ || closed_)
        return false;
    std::string compressed;
    // The limits keep every size and offset inside the 32-bit fields and the
    // name inside its 16-bit length.
    if (bytes.size() > kLimit || utf8Name.size() > 0xFFFF || entries_.size() >= 0xFFFF
        || !deflateAll(bytes, compressed)) {
        // A refused entry fails the whole archive, not just itself.
        failed_ = true;
        return false;
    }
    ZipEntryRecord entry;
    entry.name = utf8Name;
    // The checksum covers the original bytes, not the compressed ones.
    entry.crc = static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    entry.compressedSize = static_cast<uint32_t>(compressed.size()); // write() refuses more than 32 bits
    entry.size = static_cast<uint32_t>(bytes.size());
    // Taken before the header is written, since the directory must point at the header's first
    // byte.
    entry.offset = static_cast<uint32_t>(written_);
    dosNow(entry.dosTime, entry.dosDate);

    write(zipRecords::localHeader(entry));
    write(compressed);
    if (failed_)
        return false;
    // Recorded only after both writes succeeded, so the directory lists no partial entry.
    entries_.push_back(std::move(entry));
    return true;
}

bool ZipFileWriter::close()
{
    if (closed_)
        return !failed_;
    closed_ = true;
    // Read before the directory itself advances written_.
    const uint32_t directoryOffset = static_cast<uint32_t>(written_);
    std::string directory;
    for (const ZipEntryRecord& entry : entries_)
        directory += zipRecords::centralDirectoryEntry(entry);
    write(directory);
    write(zipRecords::endOfCentralDirectory(static_cast<uint16_t>(entries_.size()),
                                            static_cast<uint32_t>(directory.size()), directoryOffset));
    // Closed even after a failure; closing flushes buffered data, so a write error may first show
    // here.
    if (file_.is_open()) {
        file_.close();
        if (!file_)
            failed_ = true;
    }
    return !failed_;
}

} // namespace Vantor
