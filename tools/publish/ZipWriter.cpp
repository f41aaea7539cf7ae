#include "ZipWriter.h"

#include "PublishError.h"

#include <boost/filesystem/operations.hpp>

#include <zlib.h>

#include <limits>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

constexpr int kLevel = 6;
constexpr size_t kChunk = 1 << 16;
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kMadeByUnix = (3 << 8) | 20;
constexpr uint16_t kUtf8Names = 0x0800;
constexpr uint16_t kDeflated = 8;
// 1 January 1980, 00:00:00, the earliest time the format holds.
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr uint32_t kRegularFile = 0100000;
constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();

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

// Deflates the file in blocks and hands every piece of output to sink.
template <class Sink>
uint64_t deflateFile(const fs::path& source, Sink sink)
{
    fs::ifstream input(source, std::ios::binary);
    if (!input)
        throw failure("cannot read " + source.string());
    z_stream stream{};
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw failure("cannot start the compressor");
    std::vector<char> in(kChunk);
    std::vector<char> out(kChunk);
    uint64_t produced = 0;
    int flush = Z_NO_FLUSH;
    do {
        input.read(in.data(), static_cast<std::streamsize>(in.size()));
        const std::streamsize count = input.gcount();
        if (input.bad()) {
            deflateEnd(&stream);
            throw failure("cannot read " + source.string());
        }
        flush = input.eof() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(count);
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

ZipWriter::ZipWriter(const fs::path& path) : path_(path), file_(path, std::ios::binary | std::ios::trunc)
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
    if (size > kLimit || offset > kLimit)
        throw failure("archive " + path_.string() + " would need zip64, which the updater does not read");
    Entry entry{name, crc, 0, static_cast<uint32_t>(size), static_cast<uint32_t>(offset), executable};

    std::string header;
    put32(header, 0x04034b50);
    put16(header, kVersionNeeded);
    put16(header, kUtf8Names);
    put16(header, kDeflated);
    put16(header, kDosTime);
    put16(header, kDosDate);
    put32(header, crc);
    put32(header, 0); // compressed size, known once written
    put32(header, entry.size);
    put16(header, static_cast<uint16_t>(name.size()));
    put16(header, 0);
    header += name;
    write(header);

    const uint64_t compressed = deflateFile(source, [this](const char* data, size_t count) {
        if (count > 0 && !file_.write(data, static_cast<std::streamsize>(count)))
            throw failure("cannot write " + path_.string());
    });
    if (compressed > kLimit)
        throw failure("archive " + path_.string() + " would need zip64, which the updater does not read");
    entry.compressedSize = static_cast<uint32_t>(compressed);
    const uint64_t end = position();
    std::string sizeField;
    put32(sizeField, entry.compressedSize);
    file_.seekp(static_cast<std::streamoff>(offset + 18));
    write(sizeField);
    file_.seekp(static_cast<std::streamoff>(end));
    entries_.push_back(entry);
    uncompressedSize_ += size;
}

void ZipWriter::finish()
{
    const uint64_t directoryOffset = position();
    std::string directory;
    for (const Entry& entry : entries_) {
        put32(directory, 0x02014b50);
        put16(directory, kMadeByUnix);
        put16(directory, kVersionNeeded);
        put16(directory, kUtf8Names);
        put16(directory, kDeflated);
        put16(directory, kDosTime);
        put16(directory, kDosDate);
        put32(directory, entry.crc);
        put32(directory, entry.compressedSize);
        put32(directory, entry.size);
        put16(directory, static_cast<uint16_t>(entry.name.size()));
        put16(directory, 0); // extra field
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, (kRegularFile | (entry.executable ? 0755u : 0644u)) << 16);
        put32(directory, entry.offset);
        directory += entry.name;
    }
    if (directoryOffset + directory.size() > kLimit || entries_.size() > 0xFFFF)
        throw failure("archive " + path_.string() + " would need zip64, which the updater does not read");
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<uint16_t>(entries_.size()));
    put16(end, static_cast<uint16_t>(entries_.size()));
    put32(end, static_cast<uint32_t>(directory.size()));
    put32(end, static_cast<uint32_t>(directoryOffset));
    put16(end, 0);
    write(directory + end);
    file_.close();
    if (!file_)
        throw failure("cannot write " + path_.string());
}

uint64_t ZipWriter::deflatedSize(const fs::path& source)
{
    return deflateFile(source, [](const char*, size_t) {});
}

} // namespace Vantor::publish
