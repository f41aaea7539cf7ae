/*
 * Checks ArchiveManager::uncompress() on archives built on the spot: ordinary ones through
 * wxZipOutputStream, and ones with hostile names, huge offsets or zip64 fields through
 * RawZipWriter, which lays out the bytes itself. A test fills the archive in the fixture's
 * sandbox, extracts it into the output directory and compares the result, the files on disk, the
 * logged errors and the progress reports. Loops that check log lines give each case a LogCapture
 * on a freshly removed file, so that one case's lines do not count for the next. A RawZipWriter
 * has to be finished before its archive is extracted.
 */
#include "system/ArchiveManager.h"

#include "support/LogCapture.h"
#include "support/ProgressGate.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <wx/wfstream.h>
#include <wx/zipstrm.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor {
namespace {

using test::randomBytes;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One more than the largest 32-bit value. The cast comes before the shift because 4 << 30 does not
// fit an int.
constexpr uint64_t kFourGibibytes = uint64_t(4) << 30;


// Appends whole lines of 55 bytes until there is enough, then cuts: text(100) is two lines, 110
// bytes, shortened to 100. A size of 0 gives an empty string.
std::string text(size_t size)
{
    static const std::string line = "Kelto patch data, compressible line of text 0123456789\n";
    std::string result;
    while (result.size() < size)
        result += line;
    result.resize(size);
    return result;
}

// Every file and directory below a directory, relative, '/'-separated, sorted.
std::vector<std::string> treeBelow(const fs::path& directory)
{
    std::vector<std::string> names;
    // A link to a directory is listed but not entered, which is this iterator's default.
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it)
        names.push_back(it->path().lexically_relative(directory).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

enum class Method { Stored, Deflated };

// The defaults let a test name just the leading fields: {"a/"} is a whole directory entry, and
// {"a.txt", "a"} a deflated file without a stored mode.
struct EntrySpec {
    std::string name;
    std::string content = {};
    Method method = Method::Deflated;
    int unixMode = -1;            // the stored mode of an entry made on Unix
    bool madeOnWindows = false;   // made by an MS-DOS/Windows zip program
};

// Archives as a zip library writes them; a name ending in '/' is a directory.
void writeWxZip(const fs::path& path, const std::vector<EntrySpec>& entries)
{
    wxFileOutputStream file(wxString(path.string()));
    wxZipOutputStream zip(file, -1, wxConvUTF8);
    for (const EntrySpec& spec : entries) {
        if (!spec.name.empty() && spec.name.back() == '/') {
            // Content, method and mode of the spec are ignored for a directory.
            zip.PutNextDirEntry(wxString::FromUTF8(spec.name));
            continue;
        }
        // The zip stream takes ownership of the entry in PutNextEntry(), so it is not deleted
        // here.
        auto* entry = new wxZipEntry(wxString::FromUTF8(spec.name));
        entry->SetMethod(spec.method == Method::Stored ? wxZIP_METHOD_STORE : wxZIP_METHOD_DEFLATE);
        if (spec.unixMode >= 0 || spec.madeOnWindows) {
            // The system comes first because SetMode() stores the Unix permission bits only in an
            // entry already marked as made on Unix.
            entry->SetSystemMadeBy(spec.madeOnWindows ? wxZIP_SYSTEM_MSDOS : wxZIP_SYSTEM_UNIX);
            entry->SetMode(spec.unixMode >= 0 ? spec.unixMode : 0755);
        }
        zip.PutNextEntry(entry);
        zip.Write(spec.content.data(), spec.content.size());
    }
    // Closing the zip stream writes the central directory into the file, so it has to happen
    // before the file is closed.
    ASSERT_TRUE(zip.Close());
    ASSERT_TRUE(file.Close());
}

// Compresses in one call. The negative window size leaves out zlib's header and checksum, since a
// zip entry holds the bare deflate stream, and deflateBound() makes the buffer large enough for a
// single Z_FINISH. The buffer is then cut to the bytes really produced.
std::string rawDeflate(const std::string& content)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string output(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

// Writes zip files byte by byte, for what a zip library would not write:
// names exactly as given (absolute, with "..", drives, backslashes, bytes
// that are not UTF-8), zip64 records for small entries, gaps between
// entries (sparse holes, so that an archive above 4 GiB costs no disk), and
// a deflated entry of any size made of zeros.
class RawZipWriter {
public:
    explicit RawZipWriter(const fs::path& path) : out_(path.string(), std::ios::binary | std::ios::trunc) {}

    // Writes one entry at the current position and remembers it for finish(). Name and flags go in
    // unchecked, which is what lets a test store an absolute path or bytes that are not UTF-8.
    // With zip64Sizes the sizes move to the zip64 extra field however small they are.
    void add(const std::string& name, const std::string& content, Method method = Method::Stored,
             uint16_t flags = 0, bool zip64Sizes = false)
    {
        const std::string data = method == Method::Stored ? content : rawDeflate(content);
        // The checksum and the second size describe the uncompressed content, for either method.
        // The offset of 0 is a placeholder that writeLocalHeader() replaces, so the record is
        // copied into records_ after that call.
        Record record{name, flags, static_cast<uint16_t>(method == Method::Stored ? 0 : 8),
                      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                                  static_cast<uInt>(content.size()))),
                      data.size(), content.size(), 0, zip64Sizes};
        writeLocalHeader(record);
        out_.write(data.data(), static_cast<std::streamsize>(data.size()));
        records_.push_back(record);
    }

    // A deflated entry of `size` zeros, its data about a thousandth of that:
    // the same independently compressed megabyte repeated, then a final
    // empty block.
    void addZeros(const std::string& name, uint64_t size)
    {
        const uint64_t piece = 1 << 20;
        // A piece is compressed from a fresh state, so it refers to nothing before its own start,
        // and it ends on a byte boundary without a final block. That is why copies of it can be
        // placed one after another in a single deflate stream.
        const std::string compressedPiece = syncFlushedZeros(piece);
        const std::string compressedTail = syncFlushedZeros(size % piece);
        // The length is given because the second byte is zero, where a plain C string would end.
        const std::string finalBlock("\x03\x00", 2);
        // For 4 GiB + 100 MiB + 123 bytes this is 4096 + 100 = 4196 pieces, with a tail of 123
        // zeros.
        const uint64_t pieces = size / piece;

        const std::string zeros(piece, '\0');
        const uLong pieceCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(piece));
        uLong crc = crc32(0, Z_NULL, 0);
        // crc32_combine() derives the checksum of two joined blocks from their own checksums and
        // the second one's length, so the gigabytes of zeros need not be run through crc32().
        for (uint64_t i = 0; i < pieces; ++i)
            crc = crc32_combine(crc, pieceCrc, static_cast<z_off_t>(piece));
        crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(size % piece)),
                            static_cast<z_off_t>(size % piece));

        // The compressed size is summed up beforehand because the local header, which holds it, is
        // written before the data. zip64Sizes is on since the size may exceed 32 bits.
        Record record{name, 0, 8, static_cast<uint32_t>(crc),
                      pieces * compressedPiece.size() + compressedTail.size() + finalBlock.size(), size, 0, true};
        writeLocalHeader(record);
        for (uint64_t i = 0; i < pieces; ++i)
            out_.write(compressedPiece.data(), static_cast<std::streamsize>(compressedPiece.size()));
        out_ << compressedTail << finalBlock;
        records_.push_back(record);
    }

    // Moves the write position without writing, so the file grows only when something is written
    // after the gap. The next entry's recorded offset includes it.
    void leaveGap(uint64_t size) { out_.seekp(static_cast<std::streamoff>(size), std::ios::cur); }

    // Writes the central directory from the remembered records, then the end records, and closes
    // the file. Nothing can be added afterwards.
    void finish()
    {
        const uint64_t directoryOffset = position();
        for (const Record& record : records_)
            writeCentralRecord(record);
        const uint64_t directorySize = position() - directoryOffset;
        const uint64_t count = records_.size();
        // 0xFFFFFFFF itself counts as too large, since in a 32-bit field it means that the real
        // value is in a zip64 record. One entry with zip64 sizes or an offset that high is enough
        // to switch.
        const bool zip64 = directoryOffset >= 0xFFFFFFFF ||
                           std::any_of(records_.begin(), records_.end(), [](const Record& record) {
                               return record.zip64Sizes || record.offset >= 0xFFFFFFFF;
                           });
        std::string tail;
        if (zip64) {
            // Taken while tail is still unwritten: the zip64 end record is the first thing in
            // tail, so it will start exactly here.
            const uint64_t endRecordOffset = position();
            put32(tail, 0x06064b50);
            // The bytes of this record that follow the length field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
            put64(tail, 44);
            put16(tail, 45);
            put16(tail, 45);
            put32(tail, 0);
            put32(tail, 0);
            put64(tail, count);
            put64(tail, count);
            put64(tail, directorySize);
            put64(tail, directoryOffset);
            // The locator, which leads a reader from the ordinary end record back to the zip64 one
            // at endRecordOffset.
            put32(tail, 0x07064b50);
            put32(tail, 0);
            put64(tail, endRecordOffset);
            put32(tail, 1);
        }
        // The ordinary end record comes last in either case, as readers look for it at the end of
        // the file.
        put32(tail, 0x06054b50);
        put16(tail, 0);
        put16(tail, 0);
        put16(tail, static_cast<uint16_t>(count));
        put16(tail, static_cast<uint16_t>(count));
        put32(tail, static_cast<uint32_t>(directorySize));
        put32(tail, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(directoryOffset));
        put16(tail, 0);
        out_ << tail;
        // Closing flushes the buffer, so the check after it also sees a failure of the last
        // writes; earlier failures have stayed set in the stream.
        out_.close();
        ASSERT_FALSE(out_.fail());
    }

private:
    // What the local header and the central record of an entry share. It is kept until finish()
    // because the central directory repeats these fields after all the data.
    struct Record {
        std::string name;
        uint16_t flags;
        uint16_t method;
        uint32_t crc;
        uint64_t compressedSize;
        uint64_t size;
        uint64_t offset;
        bool zip64Sizes;
    };

    // Zip numbers are little-endian. The wider versions append their low half first, so put32() of
    // 0x04034b50 gives the bytes 50 4B 03 04, which begin with "PK".
    static void put16(std::string& out, uint16_t value)
    {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>(value >> 8);
    }
    static void put32(std::string& out, uint32_t value)
    {
        put16(out, static_cast<uint16_t>(value & 0xFFFF));
        put16(out, static_cast<uint16_t>(value >> 16));
    }
    static void put64(std::string& out, uint64_t value)
    {
        put32(out, static_cast<uint32_t>(value & 0xFFFFFFFF));
        put32(out, static_cast<uint32_t>(value >> 32));
    }

    static std::string syncFlushedZeros(uint64_t size)
    {
        const std::string zeros(size, '\0');
        z_stream stream{};
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound() reckons with a finishing call; the sync flush adds a marker of a few
        // bytes, for which the 16 make room.
        std::string output(deflateBound(&stream, size) + 16, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = static_cast<uInt>(output.size());
        // Unlike Z_FINISH, this brings out all the input without marking the last block, so more
        // blocks may follow.
        deflate(&stream, Z_SYNC_FLUSH);
        output.resize(stream.total_out);
        deflateEnd(&stream);
        return output;
    }

    uint64_t position() { return static_cast<uint64_t>(std::streamoff(out_.tellp())); }

    void writeLocalHeader(Record& record)
    {
        // Has to be read before anything of the entry is written. The central record later leads
        // readers to this place.
        record.offset = position();
        std::string header;
        put32(header, 0x04034b50);
        put16(header, record.zip64Sizes ? 45 : 20);
        put16(header, record.flags);
        put16(header, record.method);
        put16(header, 0);
        put16(header, 0x21);
        put32(header, record.crc);
        // Both size fields are filled with ones to send the reader to the extra field below.
        put32(header, record.zip64Sizes ? 0xFFFFFFFF : static_cast<uint32_t>(record.compressedSize));
        put32(header, record.zip64Sizes ? 0xFFFFFFFF : static_cast<uint32_t>(record.size));
        put16(header, static_cast<uint16_t>(record.name.size()));
        // An id of 2 bytes, a length of 2 and two sizes of 8 make 20.
        put16(header, record.zip64Sizes ? 20 : 0);
        header += record.name;
        if (record.zip64Sizes) {
            put16(header, 1);
            put16(header, 16);
            // In the extra field the uncompressed size comes first, the reverse of the header
            // above.
            put64(header, record.size);
            put64(header, record.compressedSize);
        }
        out_ << header;
    }

    // Repeats the local header's fields and adds the offset. The sizes and the offset move to the
    // zip64 field independently: an entry beyond 4 GiB with ordinary sizes keeps those in their
    // 32-bit places.
    void writeCentralRecord(const Record& record)
    {
        const bool offset64 = record.offset >= 0xFFFFFFFF;
        std::string extra;
        if (record.zip64Sizes || offset64) {
            // Holds just the values whose 32-bit places are filled with ones, in this fixed order:
            // 16 bytes for sizes alone, 8 for an offset alone, 24 for both. A value without its
            // mark would shift the ones a reader expects.
            std::string fields;
            if (record.zip64Sizes) {
                put64(fields, record.size);
                put64(fields, record.compressedSize);
            }
            if (offset64)
                put64(fields, record.offset);
            put16(extra, 1);
            put16(extra, static_cast<uint16_t>(fields.size()));
            extra += fields;
        }
        // The trailing slash is what makes an entry a directory; the attribute set from this
        // further down says the same in MS-DOS terms.
        const bool directory = !record.name.empty() && record.name.back() == '/';
        std::string central;
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, extra.empty() ? 20 : 45);
        put16(central, record.flags);
        put16(central, record.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, record.crc);
        put32(central, record.zip64Sizes ? 0xFFFFFFFF : static_cast<uint32_t>(record.compressedSize));
        put32(central, record.zip64Sizes ? 0xFFFFFFFF : static_cast<uint32_t>(record.size));
        put16(central, static_cast<uint16_t>(record.name.size()));
        put16(central, static_cast<uint16_t>(extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, directory ? 0x10 : 0);
        put32(central, offset64 ? 0xFFFFFFFF : static_cast<uint32_t>(record.offset));
        // Name before extra field, in the order of the two lengths written above.
        central += record.name;
        central += extra;
        out_ << central;
    }

    std::ofstream out_;
    std::vector<Record> records_;
};

struct Report {
    int entryIndex;
    int entryCount;
    int bytesWritten;
    bool operator==(const Report&) const = default;
};

// Lets a failed comparison show a report in readable form, such as (1/4, 82420).
std::ostream& operator<<(std::ostream& out, const Report& report)
{
    return out << "(" << report.entryIndex << "/" << report.entryCount << ", " << report.bytesWritten << ")";
}

class RecordingListener : public ArchiveUncompressionListener {
public:
    void onUncompressionProgress(int entryIndex, int entryCount, int bytesWritten) override
    {
        reports.push_back({entryIndex, entryCount, bytesWritten});
    }
    std::vector<Report> reports;
};

class ArchiveManagerTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(output); }

    std::vector<std::string> errors() const { return log.messages("ERROR"); }

    // Declared first because the log, the archive and the output paths are built from it, and
    // members are initialised in this order.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    const fs::path archive = sandbox / "patch.zip";
    const fs::path output = sandbox / "out";
};

TEST_F(ArchiveManagerTest, PreconditionsAreRefusedWithTheirLine)
{
    writeWxZip(archive, {{"a.txt", "a"}});
    sandbox.writeFile("plain-file", "x");
    // Whatever a link standing as the output directory leads to stays as it was.
    fs::create_directory_symlink("out", sandbox / "linked-out");
    // The messages are compared whole, so their wording is part of the test, the French lines
    // included. The link "out" is resolved from its own directory and so leads to the existing
    // output directory: being a link is the one thing wrong with it. The fourth case passes a
    // directory as the archive, which exists but cannot be read as one.
    const struct {
        fs::path archive;
        fs::path output;
        std::string error;
    } cases[] = {
        {sandbox / "missing.zip", output, "Fichier a decompresser " + (sandbox / "missing.zip").string() + " introuvable"},
        {archive, sandbox / "no-such-dir", "Repertoire de sortie " + (sandbox / "no-such-dir").string() + " introuvable"},
        {archive, sandbox / "plain-file", (sandbox / "plain-file").string() + " n'est pas un nom de repertoire valide"},
        {sandbox.path(), output, "Archive " + sandbox.path().string() + " is unreadable or damaged"},
        {archive, sandbox / "linked-out", "Output directory " + (sandbox / "linked-out").string()
                                              + " is a symbolic link : refused"},
    };
    for (const auto& [archivePath, outputPath, error] : cases) {
        fs::remove(sandbox / "case.log");
        test::LogCapture caseLog(sandbox / "case.log");
        RecordingListener listener;
        EXPECT_FALSE(ArchiveManager::uncompress(archivePath, outputPath, &listener, 0)) << error;
        EXPECT_THAT(caseLog.messages("ERROR"), ElementsAre(error));
        EXPECT_THAT(listener.reports, IsEmpty());
    }
    // A refused call must not create the directory it missed.
    EXPECT_FALSE(fs::exists(sandbox / "no-such-dir"));
    EXPECT_THAT(treeBelow(output), IsEmpty());
}

// Both copy paths: one stream copy without a listener, 8192-byte chunks with.
class ArchiveManagerCopyTest : public ArchiveManagerTest, public ::testing::WithParamInterface<bool> {
protected:
    bool uncompress(const fs::path& archivePath)
    {
        RecordingListener listener;
        return ArchiveManager::uncompress(archivePath, output, GetParam() ? &listener : nullptr, 0);
    }
};

TEST_P(ArchiveManagerCopyTest, WritesStoredAndDeflatedEntriesWithTheirParents)
{
    // The sizes lie around the 8192-byte chunk: none, one byte, one short of a chunk, exactly one,
    // one byte more, and several chunks with a rest (700000 = 85 * 8192 + 3680). The archive has
    // no directory entries, so the parents have to come from the file names.
    const std::vector<EntrySpec> files = {
        {"empty.txt", "", Method::Stored},
        {"one.bin", "1", Method::Deflated},
        {"data/random-stored.bin", randomBytes(300000, 1), Method::Stored},
        {"data/random-deflated.bin", randomBytes(8193, 2), Method::Deflated},
        {"a/b/c.txt", text(8192), Method::Deflated},
        {"a/b/d/e.txt", text(8191), Method::Stored},
        {"text-deflated.txt", text(700000), Method::Deflated},
    };
    writeWxZip(archive, files);

    ASSERT_TRUE(uncompress(archive));
    for (const EntrySpec& file : files)
        EXPECT_EQ(test::readFile(output / file.name), file.content) << file.name;
    EXPECT_THAT(treeBelow(output),
                ElementsAre("a", "a/b", "a/b/c.txt", "a/b/d", "a/b/d/e.txt", "data", "data/random-deflated.bin",
                            "data/random-stored.bin", "empty.txt", "one.bin", "text-deflated.txt"));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_P(ArchiveManagerCopyTest, OverwritesAnExistingFile)
{
    // The old file is far longer than the 11 new bytes, so a file written over without being
    // truncated would show its old tail.
    sandbox.writeFile("out/a/old.txt", std::string(100000, 'o'));
    writeWxZip(archive, {{"a/old.txt", "new content"}});
    ASSERT_TRUE(uncompress(archive));
    EXPECT_EQ(test::readFile(output / "a/old.txt"), "new content");
}

TEST_P(ArchiveManagerCopyTest, ArchivesWithoutFilesWriteNothing)
{
    // Directory entries alone succeed but create nothing; directories appear in the output as
    // parents of files.
    writeWxZip(sandbox / "directories.zip", {{"a/"}, {"a/b/"}, {"c/"}});
    writeWxZip(sandbox / "empty.zip", {});
    for (const char* name : {"directories.zip", "empty.zip"}) {
        EXPECT_TRUE(uncompress(sandbox / name)) << name;
        EXPECT_THAT(treeBelow(output), IsEmpty()) << name;
    }
}

// An archive above 4 GiB in its own size, cheaply: a sparse gap puts the
// later entries and the central directory beyond 4 GiB, so their offsets
// live in zip64 records; one entry also keeps its sizes there.
TEST_P(ArchiveManagerCopyTest, ExtractsZip64ArchivesAboveFourGibibytes)
{
    const std::string later = text(50000);
    const std::string sized = randomBytes(20000, 5);
    {
        // The writer has a scope of its own, so the archive is finished and closed before it is
        // extracted.
        RawZipWriter zip(archive);
        zip.add("before.txt", "first entry");
        // Counted from the end of the first entry, so the next header starts beyond 4 GiB and its
        // offset needs more than 32 bits.
        zip.leaveGap(kFourGibibytes + 4096);
        zip.add("beyond/deflated.txt", later, Method::Deflated);
        zip.add("beyond/zip64-sizes.bin", sized, Method::Stored, 0, true);
        zip.add("beyond/zip64-sizes-deflated.txt", later, Method::Deflated, 0, true);
        zip.finish();
    }
    // Makes sure the gap took effect; otherwise the test could pass on a small archive.
    ASSERT_GT(fs::file_size(archive), kFourGibibytes);

    ASSERT_TRUE(uncompress(archive));
    EXPECT_EQ(test::readFile(output / "before.txt"), "first entry");
    EXPECT_EQ(test::readFile(output / "beyond/deflated.txt"), later);
    EXPECT_EQ(test::readFile(output / "beyond/zip64-sizes.bin"), sized);
    EXPECT_EQ(test::readFile(output / "beyond/zip64-sizes-deflated.txt"), later);
    EXPECT_THAT(errors(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Paths, ArchiveManagerCopyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& paramInfo) {
                             return paramInfo.param ? "WithListener" : "WithoutListener";
                         });

// The archive: a directory entry (counted in entryCount, not in entryIndex),
// a file of ten 8192-byte chunks, then files of 500 and 600 bytes.
TEST_F(ArchiveManagerTest, ReportsProgressByTheStepTheSizeHintSets)
{
    // The running totals are 10 * 8192 = 81920 after the big file, 82420 after the first small one
    // and 83020 after the second. The directory makes the entry count 4, while the files have the
    // indexes 0 to 2.
    writeWxZip(archive, {{"dir/"}, {"dir/big.bin", randomBytes(10 * 8192, 9)}, {"small1.txt", text(500)},
                         {"small2.txt", text(600)}});
    std::vector<Report> everyChunk;
    for (int chunk = 1; chunk <= 10; ++chunk)
        everyChunk.push_back({0, 4, chunk * 8192});
    std::vector<Report> everyChunkAndSmallFiles = everyChunk;
    everyChunkAndSmallFiles.push_back({1, 4, 82420});
    everyChunkAndSmallFiles.push_back({2, 4, 83020});
    // 500 bytes after the last report are below a step of 1024, so the first small file is passed
    // over; with the second it is 1100 bytes, which is enough.
    std::vector<Report> stepOf1024 = everyChunk;
    stepOf1024.push_back({2, 4, 83020});

    // A hint of zero or less reports each chunk and small file. At 960000 the 1100 bytes of the
    // small files no longer reach the step. At 4800000 the step lies above one chunk and within
    // two, so after the first chunk every second one reports, and the 9292 bytes after 73728 are
    // too few for another.
    const struct {
        int32_t sizeHint;
        std::vector<Report> expected;
    } cases[] = {
        {0, everyChunkAndSmallFiles},
        {-7, everyChunkAndSmallFiles},
        {479999, stepOf1024},
        {480000, stepOf1024},
        {960000, everyChunk},
        {4800000, {{0, 4, 8192}, {0, 4, 24576}, {0, 4, 40960}, {0, 4, 57344}, {0, 4, 73728}}},
    };
    for (const auto& [sizeHint, expected] : cases) {
        RecordingListener listener;
        ASSERT_TRUE(ArchiveManager::uncompress(archive, output, &listener, sizeHint));
        EXPECT_THAT(listener.reports, ElementsAreArray(expected)) << "sizeHint " << sizeHint;
    }
}

// Each archive holds a harmless entry before the bad one and after it.
TEST_F(ArchiveManagerTest, RefusesUnsafeNamesBeforeWritingAnything)
{
    // Absolute paths, drives, network shares and a colon within a name, then paths that climb out:
    // "a/../../vantor.txt" enters one directory and leaves two. Backslashes count as separators
    // here. The single "." names the output directory itself, not a file in it.
    const std::string unsafeNames[] = {
        "/etc/vantor.txt", "\\windows\\vantor.txt", "\\\\server\\share\\vantor.txt", "C:/vantor.txt", "C:vantor.txt",
        "c:\\vantor.txt",   "data/file.txt:stream", "../vantor.txt", "..", "a/../../vantor.txt", "a\\..\\..\\vantor.txt",
        "a/b/../../../vantor.txt", "../escape/", "./../vantor.txt", "."};
    for (const std::string& name : unsafeNames) {
        RawZipWriter zip(archive);
        zip.add("first.txt", "first");
        zip.add(name, "escaped", Method::Deflated);
        zip.add("last.txt", "last");
        zip.finish();

        fs::remove(sandbox / "case.log");
        test::LogCapture caseLog(sandbox / "case.log");
        RecordingListener listener;
        EXPECT_FALSE(ArchiveManager::uncompress(archive, output, &listener, 0)) << name;
        // The line is matched up to "refused", leaving the reason after it open.
        EXPECT_THAT(caseLog.messages("ERROR"), ElementsAre(HasSubstr("Archive entry " + name + " refused"))) << name;
        // first.txt comes before the bad name in the archive, so its absence shows that the names
        // are checked before the first file is written.
        EXPECT_THAT(treeBelow(output), IsEmpty()) << name;
        EXPECT_THAT(listener.reports, IsEmpty()) << name;
    }
    // Where the names that climb one level out of the output directory would have landed.
    EXPECT_FALSE(fs::exists(sandbox / "vantor.txt"));
    EXPECT_FALSE(fs::exists(sandbox / "escape"));
}

TEST_F(ArchiveManagerTest, AcceptsOddButContainedNames)
{
    // The written names show the rules: backslashes become separators, "." parts and doubled
    // slashes vanish, and dots within a longer name, or three alone, are ordinary characters. Flag
    // 0x0800 marks a name as UTF-8; valid UTF-8 is taken as such without it too.
    const struct {
        std::string stored;
        uint16_t flags;
        std::string written;
    } cases[] = {
        {"./dot-slash.txt", 0, "dot-slash.txt"},
        {"win\\dows\\sep.txt", 0, "win/dows/sep.txt"},
        {"mixed\\sep/arators.txt", 0, "mixed/sep/arators.txt"},
        {"a/./b.txt", 0, "a/b.txt"},
        {"double//slash.txt", 0, "double/slash.txt"},
        {"..dots../x..y.txt", 0, "..dots../x..y.txt"},
        {"...", 0, "..."},
        {"caf\xC3\xA9/flagged-\xC3\xBC.txt", 0x0800, "caf\xC3\xA9/flagged-\xC3\xBC.txt"},
        {"caf\xC3\xA9/unflagged-\xC3\xBC.txt", 0, "caf\xC3\xA9/unflagged-\xC3\xBC.txt"},
        {"emoji-\xF0\x9F\x8E\xAE.txt", 0x0800, "emoji-\xF0\x9F\x8E\xAE.txt"},
    };
    {
        RawZipWriter zip(archive);
        // The content spells the expected destination, so two entries that changed places would be
        // noticed.
        for (const auto& [stored, flags, written] : cases)
            zip.add(stored, "content of " + written, Method::Deflated, flags);
        zip.finish();
    }
    ASSERT_TRUE(ArchiveManager::uncompress(archive, output, nullptr, 0));
    for (const auto& [stored, flags, written] : cases)
        EXPECT_EQ(test::readFile(output / written), "content of " + written) << stored;
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(ArchiveManagerTest, ProgramsPackedOnUnixStayExecutableAndNothingElseOfTheModeIsTaken)
{
    writeWxZip(archive, {{"bin/game", "#!/bin/sh\n", Method::Deflated, 0755},
                         {"bin/setuid", "x", Method::Deflated, 04775},
                         {"data/plain.txt", "x", Method::Deflated, 0666},
                         {"data/from-windows.exe", "x", Method::Deflated, -1, true},
                         {"data/no-mode.txt", "x"}});
    ASSERT_TRUE(ArchiveManager::uncompress(archive, output, nullptr, 0));
    // The mask keeps the set-id and sticky bits along with the ordinary permissions, so an
    // unwanted one would fail the comparisons.
    const auto mode = [&](const char* name) { return fs::status(output / name).permissions() & fs::perms_mask; };
    // An entry without a stored mode shows what the umask gives a new file, which keeps the test
    // independent of the umask it runs under. With 022 it is 0644, so the programs are expected at
    // 0755 and plain.txt stays at 0644 despite its stored 0666.
    const fs::perms umaskMode = mode("data/no-mode.txt");
    EXPECT_EQ(mode("bin/game"), umaskMode | fs::owner_exe | fs::group_exe | fs::others_exe);
    EXPECT_EQ(mode("bin/setuid"), umaskMode | fs::owner_exe | fs::group_exe | fs::others_exe) << "no set-id bit";
    EXPECT_EQ(mode("data/plain.txt"), umaskMode) << "no write permission for others";
    EXPECT_EQ(mode("data/from-windows.exe"), umaskMode);
}

TEST_F(ArchiveManagerTest, RefusesNamesThatAreNotUtf8)
{
    // A byte E9 followed by a dot is not valid UTF-8. The expected line shows it as "?", so the
    // log itself stays readable.
    RawZipWriter zip(archive);
    zip.add("first.txt", "first");
    zip.add("latin1-caf\xE9.txt", "x");
    zip.finish();

    EXPECT_FALSE(ArchiveManager::uncompress(archive, output, nullptr, 0));
    EXPECT_THAT(errors(), ElementsAre("Archive entry latin1-caf?.txt refused: its name is not UTF-8"));
    EXPECT_THAT(treeBelow(output), IsEmpty());
}

// Links already in the output directory are followed the way writing a file
// through them would; only those that stay inside are accepted.
TEST_F(ArchiveManagerTest, RefusesEntriesWrittenThroughLinksLeadingOutside)
{
    const fs::path outside = sandbox / "outside";
    // Relative targets are resolved from the directory that holds the link: "../outside" leaves
    // the output directory, while "../real" in real/ comes back to real. The refused cases cover
    // links to directories and files, a target that does not exist yet, a chain of two links, a
    // loop and the parent directory.
    const struct {
        std::string entry;
        std::vector<std::pair<std::string, std::string>> links;  // link below output -> target
        std::string landsAt;                                     // below output; empty when refused
    } cases[] = {
        {"link/x.txt", {{"link", outside.string()}}, ""},
        {"link/x.txt", {{"link", "../outside"}}, ""},
        {"victim.txt", {{"victim.txt", (outside / "victim.txt").string()}}, ""},
        {"dangling.txt", {{"dangling.txt", (outside / "created.txt").string()}}, ""},
        {"sub/deeper/x.txt", {{"sub", "real/../../outside"}}, ""},
        {"a/x.txt", {{"a", "b"}, {"b", outside.string()}}, ""},
        {"loop/x.txt", {{"loop", "loop"}}, ""},
        {"up/x.txt", {{"up", ".."}}, ""},
        {"inner/x.txt", {{"inner", "real"}}, "real/x.txt"},
        {"self/x.txt", {{"self", "."}}, "x.txt"},
        {"absolute-inside/x.txt", {{"absolute-inside", (output / "real").string()}}, "real/x.txt"},
        {"real/back/x.txt", {{"real/back", "../real"}}, "real/x.txt"},
    };
    for (const auto& [entry, links, landsAt] : cases) {
        // Removes the links of the previous case without following them. Both trees are then built
        // anew, so that no case sees another's files.
        fs::remove_all(output);
        fs::remove_all(outside);
        fs::create_directories(output / "real");
        fs::create_directories(outside);
        sandbox.writeFile("outside/victim.txt", "untouched");
        // Created in the listed order, after "real", which the link real/back needs as its parent.
        for (const auto& [link, target] : links)
            fs::create_symlink(target, output / link);
        {
            RawZipWriter zip(archive);
            zip.add("first.txt", "first");
            zip.add(entry, "payload");
            zip.finish();
        }

        fs::remove(sandbox / "case.log");
        test::LogCapture caseLog(sandbox / "case.log");
        const bool accepted = ArchiveManager::uncompress(archive, output, nullptr, 0);
        if (landsAt.empty()) {
            EXPECT_FALSE(accepted) << entry;
            EXPECT_THAT(caseLog.messages("ERROR"), ElementsAre("Archive entry " + entry +
                                                               " refused: a symbolic link would take it out of "
                                                               "the output directory"))
                << entry;
            // The harmless entry comes first in the archive, so this shows that links are checked
            // before anything is written.
            EXPECT_FALSE(fs::exists(output / "first.txt")) << entry;
        } else {
            EXPECT_TRUE(accepted) << entry;
            EXPECT_EQ(test::readFile(output / landsAt), "payload") << entry;
        }
        // Holds for accepted and refused cases alike, and also catches a file created through the
        // dangling link.
        EXPECT_THAT(treeBelow(outside), ElementsAre("victim.txt")) << entry;
        EXPECT_EQ(test::readFile(outside / "victim.txt"), "untouched") << entry;
    }
}

// Holds the extracting thread in its first report until released.
class GateListener : public ArchiveUncompressionListener {
public:
    void onUncompressionProgress(int, int, int) override { gate.arrive(); }
    test::ProgressGate gate;
};

TEST_F(ArchiveManagerTest, InterruptionOfARunningExtractionPropagates)
{
    // Twenty chunks, so that plenty is left to extract when the first report arrives.
    writeWxZip(archive, {{"big.bin", randomBytes(20 * 8192, 4)}, {"never.txt", "never"}});
    GateListener listener;
    const auto outcome =
        listener.gate.interruptAtFirstReport([&] { ArchiveManager::uncompress(archive, output, &listener, 0); });
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_FALSE(outcome.finished);
    // The first report comes after one chunk of 8192 bytes. A second call or a longer file would
    // mean that the extraction went on after the interruption.
    EXPECT_EQ(listener.gate.calls(), 1);
    EXPECT_EQ(fs::file_size(output / "big.bin"), 8192u) << "the chunk written before stays";
    EXPECT_FALSE(fs::exists(output / "never.txt"));
}

// Works on a copy, so the good archive can serve several cases. XOR with a value other than zero
// is certain to change the byte. The marker has to occur in the bytes, and its first occurrence is
// the one used, so it must be unique to the entry meant.
std::string corrupted(std::string bytes, const std::string& marker, size_t offset)
{
    const size_t at = bytes.find(marker);
    EXPECT_NE(at, std::string::npos);
    bytes[at + offset] ^= 0x55;
    return bytes;
}

TEST_F(ArchiveManagerTest, DamagedArchivesAreRefusedWithALine)
{
    const std::string marker = "MARKER-0123456789";
    // A stored entry's bytes stand in the archive as they are, so its own beginning can be
    // searched for there. Byte 100 lies past the 17-byte marker, within the random data, where a
    // change leaves the zip structure whole but not the checksum.
    const std::string storedContent = marker + randomBytes(30000, 6);
    writeWxZip(sandbox / "good.zip", {{"first.txt", text(1000), Method::Deflated},
                                      {"stored.bin", storedContent, Method::Stored},
                                      {"deflated.txt", marker + text(100000), Method::Deflated}});
    const std::string good = test::readFile(sandbox / "good.zip");
    std::string badCentralDirectory = good;
    // The first match is the signature of the first central record, so the files' own headers and
    // data remain intact.
    badCentralDirectory[good.find("PK\x01\x02")] = 'X';
    // wx cannot read an entry without a name: damage rather than a bad name.
    {
        RawZipWriter zip(sandbox / "nameless.zip");
        zip.add("first.txt", "first");
        zip.add("", "nameless");
        zip.finish();
    }
    const std::string unreadable = "Archive " + archive.string() + " is unreadable or damaged";
    const auto entryError = [this](const std::string& entry) {
        return "Error while reading entry " + entry + " of archive " + archive.string();
    };

    // The written lists are sorted as treeBelow() gives them. Damage to the structure is found
    // before extraction begins and leaves nothing. Damage to data shows while its entry is read,
    // so the files before it and the damaged one itself stay, and the entries after it are not
    // reached.
    const struct {
        std::string name;
        std::string bytes;
        std::string error;
        std::vector<std::string> written;
    } cases[] = {
        {"empty file", "", unreadable, {}},
        {"not a zip", text(5000), unreadable, {}},
        {"truncated", good.substr(0, good.size() / 2), unreadable, {}},
        {"end record cut", good.substr(0, good.size() - 10), unreadable, {}},
        {"central directory damaged", badCentralDirectory, unreadable, {}},
        {"entry without a name", test::readFile(sandbox / "nameless.zip"), unreadable, {}},
        {"stored data damaged", corrupted(good, storedContent.substr(0, 200), 100), entryError("stored.bin"),
         {"first.txt", "stored.bin"}},
        {"deflated data damaged", corrupted(good, good.substr(good.find("deflated.txt") + 30, 40), 20),
         entryError("deflated.txt"),
         {"deflated.txt", "first.txt", "stored.bin"}},
    };
    for (const auto& [name, bytes, error, written] : cases) {
        fs::remove_all(output);
        fs::create_directory(output);
        {
            std::ofstream file(archive.string(), std::ios::binary | std::ios::trunc);
            file << bytes;
        }
        fs::remove(sandbox / "case.log");
        test::LogCapture caseLog(sandbox / "case.log");
        RecordingListener listener;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(ArchiveManager::uncompress(archive, output, &listener, 0)) << name;
        // The failure must be told through the log alone, with nothing printed to the error stream
        // as well.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << name;
        EXPECT_THAT(caseLog.messages("ERROR"), ElementsAre(error)) << name;
        EXPECT_THAT(treeBelow(output), ElementsAreArray(written)) << name;
    }
}

// Every single-byte change of a small archive: whatever wx makes of it, the
// call returns (true or false) without crashing and writes inside the output.
TEST_F(ArchiveManagerTest, SurvivesEveryOneByteDamage)
{
    writeWxZip(archive, {{"d/"}, {"d/a.txt", text(300), Method::Deflated},
                         {"b.bin", randomBytes(100, 8), Method::Stored}});
    const size_t size = fs::file_size(archive);
    // Changed in place: rewriting the file each time costs a truncation.
    std::fstream file(archive.string(), std::ios::in | std::ios::out | std::ios::binary);
    // One byte is changed at a time and put back at the end of the round, so the damages do not
    // add up. The loop covers headers, data and central directory alike.
    for (size_t at = 0; at < size; ++at) {
        char original = 0;
        file.seekg(static_cast<std::streamoff>(at));
        file.get(original);
        // The seek is needed twice over: reading moved the position on by one, and a file stream
        // requires one between reading and writing.
        file.seekp(static_cast<std::streamoff>(at));
        // Flushed because uncompress() opens the file by its path and would not see a byte still
        // in this stream's buffer.
        file.put(static_cast<char>(original ^ 0xA5)).flush();

        RecordingListener listener;
        ArchiveManager::uncompress(archive, output, &listener, 0);
        // Looks at the whole sandbox, not just the output, to find a file that a damaged name
        // might have put elsewhere. The result of the call is left unchecked, since some changes
        // do no harm to the extraction.
        for (const std::string& name : treeBelow(sandbox.path()))
            EXPECT_TRUE(name.rfind("out", 0) == 0 || name == "patch.zip" || name == "vantor.log")
                << "byte " << at << " wrote " << name;

        file.seekp(static_cast<std::streamoff>(at));
        file.put(original).flush();
    }
}

// About 4.1 GiB written: set VANTOR_LARGE_ARCHIVE_TESTS=1 to run it.
TEST_F(ArchiveManagerTest, ExtractsAnEntryAboveFourGibibytes)
{
    // Being set is what counts; the value is not looked at.
    if (!std::getenv("VANTOR_LARGE_ARCHIVE_TESTS"))
        GTEST_SKIP() << "set VANTOR_LARGE_ARCHIVE_TESTS=1 to write a 4.1 GiB entry";
    // The odd 123 bytes make addZeros() write a tail besides its whole pieces. The small entry
    // after the huge one shows that extraction goes on correctly from beyond 4 GiB.
    const uint64_t size = kFourGibibytes + (100 << 20) + 123;
    {
        RawZipWriter zip(archive);
        zip.add("small.txt", "small");
        zip.addZeros("huge/zeros.bin", size);
        zip.add("after.txt", "after");
        zip.finish();
    }
    RecordingListener listener;
    // A large hint gives a large reporting step, which keeps the list of reports short for so many
    // chunks.
    ASSERT_TRUE(ArchiveManager::uncompress(archive, output, &listener, INT32_MAX));
    EXPECT_EQ(fs::file_size(output / "huge/zeros.bin"), size);
    EXPECT_EQ(test::readFile(output / "after.txt"), "after");

    ASSERT_FALSE(listener.reports.empty());
    // bytesWritten is an int, so a total that wrapped around past 2 GiB would show here as a drop.
    for (size_t i = 1; i < listener.reports.size(); ++i)
        EXPECT_GE(listener.reports[i].bytesWritten, listener.reports[i - 1].bytesWritten);
    EXPECT_EQ(listener.reports.back().bytesWritten, INT_MAX) << "held at INT_MAX past 2 GiB";
}

} // namespace
} // namespace Vantor
