/*
 * Builds the archive front to back in one stream: for each file a local header followed by its
 * deflated data, then a central directory made from the entry records kept in memory. The
 * compressed size is unknown when a header goes out, so it is filled in afterwards by seeking
 * back. Call addFile for each entry and then finish once; until finish has run the file has no
 * central directory. Failures throw and leave the partial file for the caller to deal with.
 */
#include "ZipWriter.h"

#include "PublishError.h"
#include "platform/FileStreams.h"

#include <boost/filesystem/operations.hpp>

#include <zlib.h>

#include <limits>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

constexpr int kLevel = 6;
constexpr size_t kChunk = 1 << 16;
using zipRecords::kLimit;

// Deflates the file in blocks and hands every piece of output to sink.
template <class Sink>
uint64_t deflateFile(const fs::path& source, Sink sink)
{
    std::ifstream input = platform::openInputStream(source, std::ios::binary);
    if (!input)
        throw failure("cannot read " + source.string());
    z_stream stream{};
    // Negative window bits give a raw deflate stream without zlib's header and checksum, the form
    // zip entries hold.
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw failure("cannot start the compressor");
    std::vector<char> in(kChunk);
    std::vector<char> out(kChunk);
    uint64_t produced = 0;
    int flush = Z_NO_FLUSH;
    do {
        input.read(in.data(), static_cast<std::streamsize>(in.size()));
        const std::streamsize count = input.gcount();
        // Only bad() is an error: a short last read also sets the fail bit, which is normal here.
        if (input.bad()) {
            deflateEnd(&stream);
            throw failure("cannot read " + source.string());
        }
        // A file of 100000 bytes is read as 65536 and then 34464 bytes, the second with Z_FINISH.
        // One of exactly 65536 bytes needs a second read that returns nothing before the end
        // shows.
        flush = input.eof() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(count);
        // A full output buffer means more output may be waiting, so deflate is called again until
        // it leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            const size_t have = out.size() - stream.avail_out;
            produced += have;
            sink(out.data(), have);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return produced;
}

} // namespace

ZipWriter::ZipWriter(const fs::path& path) : path_(path), file_(platform::openOutputStream(path, std::ios::binary | std::ios::trunc))
{
    if (!file_)
        throw failure("cannot write " + path.string());
}

uint64_t ZipWriter::position()
{
    return static_cast<uint64_t>(file_.tellp());
}

void ZipWriter::write(const std::string& bytes)
{
    if (!file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw failure("cannot write " + path_.string());
}

void ZipWriter::addFile(const std::string& name, const fs::path& source, uint32_t crc, bool executable)
{
    const uint64_t size = fs::file_size(source);
    const uint64_t offset = position();
    // Checked before anything is written for this entry; it also keeps the casts to 32 bits below
    // from losing digits.
    if (size > kLimit || offset > kLimit)
        throw failure("archive " + path_.string() + " would need zip64, which the updater does not read");
    // The time stamp stays at the format's first day: the same files give the same bytes.
    ZipEntryRecord entry;
    entry.name = name;
    entry.crc = crc;
    entry.size = static_cast<uint32_t>(size);
    entry.offset = static_cast<uint32_t>(offset);
    entry.unixMode = executable ? 0755u : 0644u;
    write(zipRecords::localHeader(entry)); // compressed size known once written

    const uint64_t compressed = deflateFile(source, [this](const char* data, size_t count) {
        if (count > 0 && !file_.write(data, static_cast<std::streamsize>(count)))
            throw failure("cannot write " + path_.string());
    });
    // Data that does not compress grows slightly when deflated, so a size within the limit does
    // not settle this one.
    if (compressed > kLimit)
        throw failure("archive " + path_.string() + " would need zip64, which the updater does not read");
    entry.compressedSize = static_cast<uint32_t>(compressed);
    const uint64_t end = position();
    file_.seekp(static_cast<std::streamoff>(offset + zipRecords::kCompressedSizeAt));
    write(zipRecords::little32(entry.compressedSize));
    // Without the return to the end, the next entry would overwrite this one's data.
    file_.seekp(static_cast<std::streamoff>(end));
    entries_.push_back(entry);
    uncompressedSize_ += size;
}

void ZipWriter::finish()
{
    const uint64_t directoryOffset = position();
    std::string directory;
    for (const ZipEntryRecord& entry : entries_)
        directory += zipRecords::centralDirectoryEntry(entry);
    // The entry count is a 16-bit field, hence at most 65535 entries.
    if (directoryOffset + directory.size() > kLimit || entries_.size() > 0xFFFF)
        throw failure("archive " + path_.string() + " would need zip64, which the updater does not read");
    const std::string end = zipRecords::endOfCentralDirectory(
        static_cast<uint16_t>(entries_.size()), static_cast<uint32_t>(directory.size()), static_cast<uint32_t>(directoryOffset));
    write(directory + end);
    // Closing flushes what is still buffered, so a full disk may only show in the check after it.
    file_.close();
    if (!file_)
        throw failure("cannot write " + path_.string());
}

// Costs a full read and compression of the file, since the same code runs with a sink that
// discards its output.
uint64_t ZipWriter::deflatedSize(const fs::path& source)
{
    return deflateFile(source, [](const char*, size_t) {});
}

} // namespace Vantor::publish
