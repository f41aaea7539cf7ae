/*
 * Tests the two halves of K2P support: the writer of the current layout and the reader of the
 * older one. Writer tests take K2PWriter through open, entries, properties and close, then compare
 * the file's bytes or read it back with a separate helper, so that a mistake in the writer cannot
 * hide behind a matching one in a reader. Reader tests build old-layout bytes by hand, sound or
 * damaged, and walk them with K2POldReader. The exact log messages are part of what is expected,
 * since many failures return no more than false.
 */
#include "archive/k2p/K2PWriter.h"
#include "archive/k2pold/K2POldReader.h"
#include "io/BufferException.h"
#include "support/K2PFiles.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Vantor;
using test::int32Bytes;
using test::NamedBytes;
using test::oldLayoutArchive;
using test::oldLayoutRecord;
using test::readCurrentLayout;
using test::readFile;
using test::utfBytes;

namespace {

using Strings = std::vector<std::string>;

// U+1F600 as the archive stores it: the UTF-8 of each of its two surrogates.
const std::string kSmileyStored = "\xED\xA0\xBD\xED\xB8\x80";

class K2PTest : public ::testing::Test {
protected:
    // Declared first because log and archive are built from its path, and members are initialised
    // in declaration order.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    const boost::filesystem::path archive = sandbox / "out.k2p";

    Strings errors() const { return log.messages("ERROR"); }

    // Writes the entries and properties, each entry's bytes in chunks of at
    // most chunkSize.
    static void writeArchive(K2PWriter& writer, const std::vector<std::pair<std::wstring, std::string>>& entries,
                             const std::vector<std::pair<std::wstring, std::wstring>>& properties,
                             size_t chunkSize = 3)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // with whatever was written so far. Entries come before properties here, though the writer
        // also takes a property while an entry is open.
        for (const auto& [name, content] : entries) {
            ASSERT_TRUE(writer.beginEntry(name));
            // Content is cut without regard to its meaning: "ABC" with a chunk size of 2 goes out
            // as "AB" and "C". Empty content makes no writeData call, so such an entry is just a
            // begin and an end.
            for (size_t at = 0; at < content.size(); at += chunkSize)
                ASSERT_TRUE(writer.writeData(content.data() + at, std::min(chunkSize, content.size() - at)));
            ASSERT_TRUE(writer.endEntry());
        }
        for (const auto& [key, value] : properties)
            ASSERT_TRUE(writer.addProperty(key, value));
    }

    // The whole current entry, read in small chunks at an offset into the
    // destination, which also checks that read() never reports more than it
    // was allowed.
    static std::string readWhole(K2POldReader& reader)
    {
        std::string content;
        // The offset of 3 and the limit of 5 fill these eight bytes exactly; a read that ignored
        // either would run past the end.
        char chunk[8];
        for (int got; (got = reader.read(chunk, 3, 5)) > 0;) {
            EXPECT_LE(got, 5);
            content.append(chunk + 3, got);
        }
        return content;
    }
};

// The limit of the format's offsets, brought down to a size a test can reach.
class SmallLimitWriter : public K2PWriter {
public:
    explicit SmallLimitWriter(int64_t maximumFilePosition) : K2PWriter(maximumFilePosition) {}
};

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The unsigned type matters: a plain char may be signed, and a byte such as 0xED would then
    // shift to a negative index.
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace

// ---- writer ---------------------------------------------------------------

TEST_F(K2PTest, EmptyArchiveIsHeaderAndFooter)
{
    K2PWriter writer;
    ASSERT_TRUE(writer.open(archive, false));
    ASSERT_TRUE(writer.close());
    // After the two header bytes come six 32-bit numbers, high byte first: an offset and a count
    // for the data, the index and the properties. With nothing written, the three offsets all
    // point just behind the header, at 2, and the counts are 0.
    EXPECT_EQ(hex(readFile(archive)), "0201"
                                      "00000002000000000000000200000000"
                                      "0000000200000000");
    EXPECT_TRUE(errors().empty());
}

TEST_F(K2PTest, OneEntryAndOneProperty)
{
    K2PWriter writer;
    ASSERT_TRUE(writer.open(archive, false));
    writeArchive(writer, {{L"a", "ABC"}}, {{L"link", L"b"}}, 2);
    ASSERT_TRUE(writer.close());
    const std::string bytes = readFile(archive);
    EXPECT_EQ(bytes.size(), 49u);
    // Two header bytes and three of data put the index at 5. Its record is a two-byte length, the
    // name, an offset and a size, 11 bytes in all, so the properties start at 16. They take 9
    // bytes and the footer 24, which makes 49. The entry's offset is 0 because it counts from the
    // start of the data, not of the file, and its size of 3 is the sum of the two chunks written.
    EXPECT_EQ(hex(bytes), "0201414243"
                          "0001610000000000000003"
                          "00046C696E6B000162"
                          "000000020000000300000005000000010000001000000001");
}

TEST_F(K2PTest, WrittenArchivesReadBackWithAnIndependentReader)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::wstring, std::string>> entries;
        std::vector<std::pair<std::wstring, std::wstring>> properties;
        NamedBytes storedEntries;
        NamedBytes storedProperties;
    };
    const std::string big = test::randomBytes(100000);
    // The stored forms are spelled out as bytes, so the conversion from wide text is checked too.
    // U+1F600 becomes the surrogates D83D and DE00, each stored as three bytes, where ordinary
    // UTF-8 would use four bytes for the character.
    const Case cases[] = {
        {"entries only, one of them empty",
         {{L"data/a.bin", "first"}, {L"empty", ""}, {L"data/b.bin", big}},
         {},
         {{"data/a.bin", "first"}, {"empty", ""}, {"data/b.bin", big}},
         {}},
        {"names and properties outside ASCII",
         {{L"caf\u00E9/\u20AC.txt", "euro"}, {L"face\U0001F600", "smile"}},
         {{L"link", L"next.k2p"}, {L"\u00E9t\u00E9", L""}},
         {{"caf\xC3\xA9/\xE2\x82\xAC.txt", "euro"}, {"face" + kSmileyStored, "smile"}},
         {{"link", "next.k2p"}, {"\xC3\xA9t\xC3\xA9", ""}}},
        {"properties only", {}, {{L"a", L"1"}, {L"b", L"2"}}, {}, {{"a", "1"}, {"b", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K2PWriter writer;
        ASSERT_TRUE(writer.open(archive, true));
        // With chunks of 4096, the 100000-byte entry takes 25 writes, the last of 1696 bytes. Its
        // offset and size therefore rest on counters kept across many calls.
        writeArchive(writer, c.entries, c.properties, 4096);
        ASSERT_TRUE(writer.close());
        const auto read = readCurrentLayout(archive);
        EXPECT_EQ(read.entries, c.storedEntries);
        EXPECT_EQ(read.properties, c.storedProperties);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(K2PTest, StepsOutOfOrderAreRefused)
{
    using Step = std::function<bool(K2PWriter&)>;
    // Each step is a function from a writer to its result, so a case can list the calls that lead
    // up to the refused one as plain data.
    const Step begin = [](K2PWriter& w) { return w.beginEntry(L"x"); };
    const Step data = [](K2PWriter& w) { return w.writeData("d", 1); };
    const Step end = [](K2PWriter& w) { return w.endEntry(); };
    const Step close = [](K2PWriter& w) { return w.close(); };
    struct Case {
        const char* name;
        bool openFirst;
        std::vector<Step> before; // each succeeds
        Step refused;
    };
    const Case cases[] = {
        {"entry before open", false, {}, begin},
        {"data outside an entry", true, {}, data},
        {"end outside an entry", true, {}, end},
        {"second begin without end", true, {begin}, begin},
        {"data after end", true, {begin, data, end}, data},
        {"entry after close", true, {close}, begin},
        {"open twice", true, {}, [this](K2PWriter& w) { return w.open(sandbox / "other.k2p", false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A log for each case keeps the expectation at exactly one message; in a shared log the
        // list would grow from case to case.
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        K2PWriter writer;
        if (c.openFirst) {
            ASSERT_TRUE(writer.open(archive, true));
        }
        for (const Step& step : c.before)
            ASSERT_TRUE(step(writer));
        EXPECT_FALSE(c.refused(writer));
        // Checked while the writer is still alive. Its destruction finishes an archive left open,
        // and in the case that stops inside an entry this may log the same message once more.
        EXPECT_EQ(caseLog.messages("ERROR"), Strings{"Bad content sequence"});
    }
}

TEST_F(K2PTest, CloseInsideAnEntryWritesNoTables)
{
    K2PWriter writer;
    ASSERT_TRUE(writer.open(archive, false));
    ASSERT_TRUE(writer.beginEntry(L"a"));
    ASSERT_TRUE(writer.writeData("xyz", 3));
    ASSERT_TRUE(writer.addProperty(L"link", L"b"));
    // True here means that the file was closed, not that the archive is complete. The header and
    // the three data bytes are on disk, but the index, the property and the footer are left out,
    // and the log is what tells of it.
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(readFile(archive), "\x02\x01xyz");
    EXPECT_EQ(errors(), Strings{"Bad content sequence"});

    // A repeated close is told apart from the first by its result and by a message of its own; the
    // earlier message stays in the list.
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(errors(), (Strings{"Bad content sequence", "Already closed"}));
}

TEST_F(K2PTest, DestructionFinishesAnOpenArchive)
{
    {
        // The inner scope ends the writer before the file is read. No close is called, so the
        // tables found afterwards were written by the destructor.
        K2PWriter writer;
        ASSERT_TRUE(writer.open(archive, false));
        writeArchive(writer, {{L"a", "1"}}, {});
    }
    EXPECT_EQ(readCurrentLayout(archive).entries, (NamedBytes{{"a", "1"}}));
}

TEST_F(K2PTest, AnExistingFileIsReplacedWithOrWithoutOverwrite)
{
    for (bool overwrite : {true, false}) {
        SCOPED_TRACE(overwrite);
        // The new archive takes 40 bytes: 2 of header, 1 of data, 13 of index and 24 of footer. If
        // the old 500 bytes were not cut off, the footer would no longer be at the end of the
        // file.
        sandbox.writeFile("out.k2p", std::string(500, 'o'));
        K2PWriter writer;
        ASSERT_TRUE(writer.open(archive, overwrite));
        writeArchive(writer, {{L"new", "N"}}, {});
        ASSERT_TRUE(writer.close());
        EXPECT_EQ(readCurrentLayout(archive).entries, (NamedBytes{{"new", "N"}}));
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(K2PTest, FileThatCannotBeCreatedFailsTheOpen)
{
    K2PWriter writer;
    EXPECT_FALSE(writer.open(sandbox / "missing" / "out.k2p", false));
    // The log is read before the next call because that call is refused with a message too. After
    // the failed open the writer behaves as if it had not been opened.
    EXPECT_EQ(errors(), Strings{"Fail to open file"});
    EXPECT_FALSE(writer.beginEntry(L"a"));
}

TEST_F(K2PTest, TextTooLongForTheFormatThrowsAndLeavesTheTablesIntact)
{
    // Lengths are stored in two bytes, so 65535 is the longest text that fits, and this one is a
    // single byte longer.
    const std::wstring tooLong(65536, L'x');
    K2PWriter writer;
    ASSERT_TRUE(writer.open(archive, false));
    // Three throws, then normal use of the same writer. The failed beginEntry must not leave an
    // entry open, or the next one would be refused, and a property must be dropped whole whichever
    // of its two texts is too long. The tables read back below hold just the later entry and
    // property.
    EXPECT_THROW(writer.beginEntry(tooLong), io::BufferStringFormatException);
    EXPECT_THROW(writer.addProperty(L"key", tooLong), io::BufferStringFormatException);
    EXPECT_THROW(writer.addProperty(tooLong, L"value"), io::BufferStringFormatException);
    writeArchive(writer, {{L"a", "1"}}, {{L"k", L"v"}});
    ASSERT_TRUE(writer.close());

    const auto read = readCurrentLayout(archive);
    EXPECT_EQ(read.entries, (NamedBytes{{"a", "1"}}));
    EXPECT_EQ(read.properties, (NamedBytes{{"k", "v"}}));
}

TEST_F(K2PTest, DataBeyondSignedThirtyTwoBitOffsetsIsRefused)
{
    K2PWriter writer;
    ASSERT_TRUE(writer.open(archive, false));
    ASSERT_TRUE(writer.beginEntry(L"huge"));
    // Refused on its size alone, before any byte is looked at: the buffer
    // behind the pointer is far smaller than the count.
    const char few[16] = {};
    EXPECT_FALSE(writer.writeData(few, size_t{1} << 31));
    // This count fits the limit by itself, but the data starts at 2, behind the header, and would
    // end at 2147483648, one past the limit. The check therefore has to cover position and count
    // together, in arithmetic wider than 32 bits.
    EXPECT_FALSE(writer.writeData(few, size_t(K2PWriter::kMaximumFilePosition) - 1));
    // An ASSERT, because the next line indexes the list.
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[0], "Cannot add 2147483648 bytes at position 2 : K2P offsets and sizes stop at 2147483647 bytes");

    // The two refusals left the entry open, so it goes on as if they had not been tried and ends
    // up with these four bytes alone.
    ASSERT_TRUE(writer.writeData(few, 4));
    ASSERT_TRUE(writer.endEntry());
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(readCurrentLayout(archive).entries, (NamedBytes{{"huge", std::string(4, '\0')}}));
}

TEST_F(K2PTest, RefusedWriteNearTheLimitLeavesTheCountersUnchanged)
{
    SmallLimitWriter writer(64);
    ASSERT_TRUE(writer.open(archive, false));
    ASSERT_TRUE(writer.beginEntry(L"a"));
    // The header's 2 bytes and these 30 put the position at 32. Had the refused 33 bytes been
    // counted, the 20 that follow would be refused as well; had some of them been written, the
    // content read back would show it.
    ASSERT_TRUE(writer.writeData(std::string(30, 'x').data(), 30));
    EXPECT_FALSE(writer.writeData(std::string(33, 'y').data(), 33)); // would end at 65
    ASSERT_TRUE(writer.writeData(std::string(20, 'z').data(), 20));  // ends at 52, index up to 63
    ASSERT_TRUE(writer.endEntry());
    ASSERT_TRUE(writer.close());

    EXPECT_EQ(errors(), Strings{"Cannot add 33 bytes at position 32 : K2P offsets and sizes stop at 64 bytes"});
    EXPECT_EQ(readCurrentLayout(archive).entries, (NamedBytes{{"a", std::string(30, 'x') + std::string(20, 'z')}}));
}

TEST_F(K2PTest, IndexThatWouldPassTheLimitIsNotWritten)
{
    SmallLimitWriter writer(20);
    ASSERT_TRUE(writer.open(archive, false));
    // The data ends at 17 and is accepted. The index needs 11 bytes more, which would put the
    // properties at 28, beyond 20, so this limit comes up when the archive is closed and not
    // during a write.
    writeArchive(writer, {{L"a", std::string(15, 'x')}}, {});
    // As with a close inside an entry, the result is true although no tables were written; the
    // header and data stay on disk.
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(readFile(archive), "\x02\x01" + std::string(15, 'x'));
    EXPECT_EQ(errors(), Strings{"Cannot write the K2P index : properties offset beyond 20 bytes"});
}

// ---- older-layout reader --------------------------------------------------

TEST_F(K2PTest, EntriesAreWalkedInTheOrderOfTheirSixteenBitUnits)
{
    // File order differs from name order; U+FF01 sorts after the surrogates
    // of U+1F600 by 16-bit units, though before it by code points.
    const NamedBytes inFileOrder = {
        {"zeta", "z"},          {"\xEF\xBC\x81", "fullwidth"}, {"Alpha", "A"},
        {kSmileyStored, "smile"}, {"\xE2\x82\xAC", "euro"},     {"\xC3\xA9t\xC3\xA9", "summer"},
        {"beta", ""},
    };
    // The first units are 0041, 0062, 007A, 00E9, 20AC, D83D and FF01. Where wchar_t has 32 bits,
    // a plain comparison of wide strings would see 1F600 instead of D83D and put the smiley last.
    const std::vector<std::pair<std::wstring, std::string>> expected = {
        {L"Alpha", "A"}, {L"beta", ""}, {L"zeta", "z"}, {L"\u00E9t\u00E9", "summer"},
        {L"\u20AC", "euro"}, {L"\U0001F600", "smile"}, {L"\uFF01", "fullwidth"},
    };
    const auto path = sandbox.writeFile("old.k2p", oldLayoutArchive(inFileOrder));

    K2POldReader reader;
    ASSERT_TRUE(reader.open(path));
    for (const auto& [name, content] : expected) {
        const ArchiveEntry entry = reader.nextEntry();
        ASSERT_TRUE(entry.valid);
        EXPECT_EQ(entry.name, name);
        EXPECT_EQ(entry.size, static_cast<int32_t>(content.size()));
        EXPECT_EQ(readWhole(reader), content);
    }
    EXPECT_FALSE(reader.nextEntry().valid);
    // Once the walk has run off the end there is no current entry, and a read of zero bytes
    // returns before a destination is needed.
    EXPECT_EQ(reader.read(nullptr, 0, 0), 0);
    EXPECT_TRUE(reader.close());
    EXPECT_FALSE(reader.close());
    // The count is logged once for the one open, not again for the walk.
    EXPECT_EQ(log.messages("DEBUG"), Strings{"Entries found : 7"});
}

TEST_F(K2PTest, FindEntryMovesTheCursor)
{
    const auto path = sandbox.writeFile("old.k2p", oldLayoutArchive({{"a", "1"}, {"b", "22"}, {"c", "333"}}));
    K2POldReader reader;
    ASSERT_TRUE(reader.open(path));

    const ArchiveEntry b = reader.findEntry(L"b");
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(b.size, 2);
    char partial[1];
    // Reading one byte of "22" and then the rest shows that findEntry starts at the beginning of
    // the content and that the position is kept between reads. The walk then goes on behind the
    // entry found, with "c".
    EXPECT_EQ(reader.read(partial, 0, 1), 1);
    EXPECT_EQ(partial[0], '2');
    EXPECT_EQ(readWhole(reader), "2");
    EXPECT_EQ(reader.nextEntry().name, L"c");

    EXPECT_EQ(reader.findEntry(L"\U0001F600").name, L""); // surrogates only, not a prefix match
    // Names are compared with their case. A failed search also gives up the current entry: "c"
    // still has three unread bytes, yet the read below returns 0 and there is no next entry. A
    // later successful search makes the reader usable again.
    const ArchiveEntry unknown = reader.findEntry(L"B");
    EXPECT_FALSE(unknown.valid);
    EXPECT_EQ(unknown.name, L"");
    char buffer[8];
    EXPECT_EQ(reader.read(buffer, 0, 8), 0);
    EXPECT_FALSE(reader.nextEntry().valid);

    EXPECT_EQ(reader.findEntry(L"a").name, L"a");
    EXPECT_TRUE(reader.close());
    // The content of "a" was not read before the close, so this 0 comes from the closed archive
    // and not from an entry used up.
    EXPECT_EQ(reader.read(buffer, 0, 8), 0);
}

TEST_F(K2PTest, RepeatedNameTakesTheLaterRecord)
{
    const std::string data = "firstsecond";
    // The first four bytes give the position of the index, 4 + 11 = 15. Record offsets count from
    // the start of the file here, unlike in the current layout, so "first" is at 4 and "second" at
    // 9.
    const std::string bytes = int32Bytes(4 + 11) + data + oldLayoutRecord("same", 4, 5) +
                              oldLayoutRecord("same", 9, 6) + oldLayoutRecord("other", 4, 0);
    K2POldReader reader;
    ASSERT_TRUE(reader.open(sandbox.writeFile("old.k2p", bytes)));
    // "other" comes first by name although its record is last. The second "same" replaces the
    // first, which leaves two entries and the six bytes of "second".
    EXPECT_EQ(reader.nextEntry().name, L"other");
    EXPECT_EQ(reader.nextEntry().size, 6);
    EXPECT_EQ(readWhole(reader), "second");
    EXPECT_FALSE(reader.nextEntry().valid);
    EXPECT_EQ(log.messages("DEBUG"), Strings{"Entries found : 2"});
}

TEST_F(K2PTest, MalformedArchivesAreRefused)
{
    const std::string good = oldLayoutArchive({{"a", "12345"}}); // 4 + 5 + 11 = 20 bytes
    const std::string notEnough = "Error while reading K2P Index : not enough data. Index may be corrupted.";
    // Puts the index at 9, behind five data bytes. A record with a one-letter name takes 11 bytes,
    // so these archives also have the size of 20 that the messages quote.
    const auto withIndex = [](const std::string& record) { return int32Bytes(9) + "12345" + record; };
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    // The index size is the archive size minus the offset, so -5 gives 25 and 2147483647 gives
    // -2147483627. The overlong name claims 0x0020 = 32 bytes where three follow; its literal is
    // split because a, b and c would otherwise extend the hexadecimal escape. An entry at 9 with
    // length 12 ends at 21, one byte too far, and one at 21 is refused even when empty. Twice the
    // largest 32-bit value must be refused too, so the sum must not wrap around.
    const Case cases[] = {
        {"empty file", "", "Unable to read 4 bytes for K2P header offset"},
        {"three bytes", std::string(3, '\0'), "Unable to read 4 bytes for K2P header offset"},
        {"offset 0", int32Bytes(0) + good.substr(4), "Inconsistent K2P index data : index size = 20, index offset = 0"},
        {"negative offset", int32Bytes(-5) + good.substr(4),
         "Inconsistent K2P index data : index size = 25, index offset = -5"},
        {"offset at the end", int32Bytes(20) + good.substr(4),
         "Inconsistent K2P index data : index size = 0, index offset = 20"},
        {"offset past the end", int32Bytes(INT32_MAX) + good.substr(4),
         "Inconsistent K2P index data : index size = -2147483627, index offset = 2147483647"},
        {"index cut inside a record", good.substr(0, good.size() - 1), notEnough},
        {"name longer than the index", withIndex(std::string("\x00\x20" "abc", 5)), notEnough},
        {"trailing byte", good + std::string(1, '\0'), notEnough},
        {"entry past the end", withIndex(oldLayoutRecord("a", 9, 12)),
         "K2P entry a lies outside the archive : offset 9, length 12, archive size 20"},
        {"entry starting past the end", withIndex(oldLayoutRecord("a", 21, 0)),
         "K2P entry a lies outside the archive : offset 21, length 0, archive size 20"},
        {"huge length", withIndex(oldLayoutRecord("a", 4, INT32_MAX)),
         "K2P entry a lies outside the archive : offset 4, length 2147483647, archive size 20"},
        {"offset and length overflowing", withIndex(oldLayoutRecord("a", INT32_MAX, INT32_MAX)),
         "K2P entry a lies outside the archive : offset 2147483647, length 2147483647, archive size 20"},
        {"negative entry offset", withIndex(oldLayoutRecord("a", -4, 2)),
         "K2P entry a lies outside the archive : offset -4, length 2, archive size 20"},
        {"negative length", withIndex(oldLayoutRecord("a", 4, -1)),
         "K2P entry a lies outside the archive : offset 4, length -1, archive size 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        const auto path = sandbox.writeFile("bad.k2p", c.bytes);
        K2POldReader reader;
        EXPECT_FALSE(reader.open(path));
        EXPECT_EQ(caseLog.messages("ERROR"), Strings{c.error});
        // After a refused open the reader answers as if it held nothing: searches and walks find
        // no entry, reads give 0 bytes and there is nothing to close. A record accepted before the
        // damage was met must not stay reachable.
        EXPECT_FALSE(reader.findEntry(L"a").valid);
        EXPECT_FALSE(reader.nextEntry().valid);
        char buffer[4];
        EXPECT_EQ(reader.read(buffer, 0, 4), 0);
        EXPECT_FALSE(reader.close());
    }
}

TEST_F(K2PTest, MissingArchiveIsReported)
{
    const auto path = sandbox / "none.k2p";
    K2POldReader reader;
    EXPECT_FALSE(reader.open(path));
    EXPECT_EQ(errors(), Strings{"Error while opening archive " + path.string() + " : K2P archive doesn't exist"});
}

TEST_F(K2PTest, DirectoryIsNotAnArchive)
{
    boost::filesystem::create_directories(sandbox / "dir.k2p");
    K2POldReader reader;
    EXPECT_FALSE(reader.open(sandbox / "dir.k2p"));
    // A directory exists, so it gets past the check for a missing file and fails later. The test
    // fixes the number of messages and leaves their text open.
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_FALSE(reader.nextEntry().valid);
}

TEST_F(K2PTest, ReopeningForgetsThePreviousArchive)
{
    K2POldReader reader;
    ASSERT_TRUE(reader.open(sandbox.writeFile("one.k2p", oldLayoutArchive({{"a", "1"}}))));
    // Opened again without a close in between. Even a failed open drops the previous archive, so
    // "a" can no longer be found.
    EXPECT_FALSE(reader.open(sandbox / "none.k2p"));
    EXPECT_FALSE(reader.findEntry(L"a").valid);
    ASSERT_TRUE(reader.open(sandbox.writeFile("two.k2p", oldLayoutArchive({{"b", "2"}}))));
    EXPECT_FALSE(reader.findEntry(L"a").valid);
    EXPECT_TRUE(reader.findEntry(L"b").valid);
    // The content comes from the second file, so the data source was exchanged together with the
    // index.
    EXPECT_EQ(readWhole(reader), "2");
}
