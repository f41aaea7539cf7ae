/*
 * Runs the same checks over three ways of opening a file by path: standard streams, a bare file
 * buffer and a C file. Each way is wrapped as a pair of write and read functions in one table, and
 * most tests loop over that table, so the three are held to the same results for wide names,
 * missing files and replaced content. The remaining tests look at what is particular to streams:
 * their failure state and their open modes.
 */
#include "platform/FileStreams.h"

#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
namespace platform = Vantor::platform;

namespace {

// One way of opening files: writes the whole text (replacing the file),
// reads it whole; false or nothing when the file did not open.
struct Opener {
    // Also used as a directory or file name in the sandbox, so it must be a valid file name and
    // differ from row to row.
    const char* name;
    std::function<bool(const fs::path&, const std::string&)> write;
    std::function<std::optional<std::string>(const fs::path&)> read;
};

bool writeThroughStream(const fs::path& path, const std::string& text)
{
    std::ofstream stream = platform::openOutputStream(path, std::ios::binary | std::ios::trunc);
    if (!stream.is_open())
        return false;
    stream << text;
    stream.close();
    // A failed write leaves the fail bit set, and close sets it when the last flush fails, so one
    // check after closing covers both.
    return !stream.fail();
}

std::optional<std::string> readThroughStream(const fs::path& path)
{
    std::ifstream stream = platform::openInputStream(path, std::ios::binary);
    if (!stream.is_open() || !stream.good())
        return std::nullopt;
    // Iterating over the raw buffer skips no whitespace and does not stop at a NUL, so the string
    // holds exactly the bytes of the file.
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

bool writeThroughBuffer(const fs::path& path, const std::string& text)
{
    // The buffer is given its storage before it opens, as the archive
    // extraction does.
    std::vector<char> storage(4);
    // Declared after its storage, so it is destroyed first: the buffer may still flush through
    // those bytes while it closes.
    std::filebuf buffer;
    buffer.pubsetbuf(storage.data(), static_cast<std::streamsize>(storage.size()));
    if (platform::openFileBuffer(buffer, path, std::ios::out | std::ios::binary | std::ios::trunc) != &buffer)
        return false;
    const bool written = buffer.sputn(text.data(), static_cast<std::streamsize>(text.size()))
                         == static_cast<std::streamsize>(text.size());
    // Closing comes first in the condition so that it happens even after a short write. It also
    // flushes, so its result counts as part of the write.
    return buffer.close() != nullptr && written;
}

std::optional<std::string> readThroughBuffer(const fs::path& path)
{
    std::filebuf buffer;
    if (platform::openFileBuffer(buffer, path, std::ios::in | std::ios::binary) != &buffer)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(&buffer), std::istreambuf_iterator<char>());
}

bool writeThroughCFile(const fs::path& path, const std::string& text)
{
    platform::CFile file = platform::openCFile(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // The handle is released from its owner before closing, so it is closed once and the result of
    // fclose can be seen. As fclose stands first, it runs after a short write too.
    return std::fclose(file.release()) == 0 && written;
}

std::optional<std::string> readThroughCFile(const fs::path& path)
{
    const platform::CFile file = platform::openCFile(path, "rb");
    if (!file)
        return std::nullopt;
    std::string text;
    // Smaller than the texts read here, so the loop has to join pieces: 16 bytes arrive as five
    // chunks of three and one of one.
    char chunk[3];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        text.append(chunk, count);
    // A count of zero ends the loop both at the end of the file and on a read error; only ferror
    // tells them apart.
    if (std::ferror(file.get()) != 0)
        return std::nullopt;
    return text;
}

// A new way of opening needs just a row here to be covered by every test that loops over the
// table.
const Opener kOpeners[] = {
    {"stream", writeThroughStream, readThroughStream},
    {"file buffer", writeThroughBuffer, readThroughBuffer},
    {"C file", writeThroughCFile, readThroughCFile},
};

// Letters outside every single-byte code page: a name that went through the
// ANSI code page would come out as question marks, or not open at all.
const std::wstring kWideName = L"donn\u00e9es-\u65e5\u672c.txt";

// The names in a directory, as the system lists them.
std::vector<std::wstring> namesIn(const fs::path& directory)
{
    std::vector<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().wstring());
    return names;
}

class FileStreamsTest : public ::testing::Test {
protected:
    Vantor::test::TestSandbox sandbox;
};

// Reading back alone would not prove the name: a writer and a reader that garble it in the same
// way still find each other's file. The directory listing is therefore compared as well.
TEST_F(FileStreamsTest, NamesBeyondAsciiAreWrittenAndReadBackByTheirOwnName)
{
    for (const Opener& opener : kOpeners) {
        SCOPED_TRACE(opener.name);
        // One directory for each opener, so the listing holds a single name and nothing from the
        // round before.
        const fs::path directory = sandbox / opener.name;
        fs::create_directory(directory);
        const fs::path file = directory / kWideName;
        // Bytes a text mode would change, and a NUL.
        const std::string text = std::string("line\r\nnext\n\x1a", 12) + std::string(1, '\0') + "end";
        ASSERT_TRUE(opener.write(file, text));
        EXPECT_EQ(namesIn(directory), std::vector<std::wstring>{kWideName});
        EXPECT_EQ(opener.read(file), std::optional<std::string>(text));
    }
}

TEST_F(FileStreamsTest, AMissingFileDoesNotOpenAndIsNotCreated)
{
    for (const Opener& opener : kOpeners) {
        SCOPED_TRACE(opener.name);
        EXPECT_EQ(opener.read(sandbox / kWideName), std::nullopt);
        // Writing needs the directory: none is made on the way.
        EXPECT_FALSE(opener.write(sandbox / L"missing" / kWideName, "text"));
    }
    // Covers all the rounds at once: no read left an empty file behind, and no write made the
    // directory.
    EXPECT_TRUE(namesIn(sandbox.path()).empty());
}

TEST_F(FileStreamsTest, AStreamThatDidNotOpenIsNotGood)
{
    // The streams are returned by value, and the failure has to come along with them, since
    // callers may test the stream and not is_open.
    const std::ifstream input = platform::openInputStream(sandbox / kWideName, std::ios::binary);
    EXPECT_FALSE(input.is_open());
    EXPECT_TRUE(input.fail());
    const std::ofstream output = platform::openOutputStream(sandbox / L"missing" / kWideName, std::ios::binary);
    EXPECT_FALSE(output.is_open());
    EXPECT_TRUE(output.fail());
}

TEST_F(FileStreamsTest, WritingReplacesALongerFileWhole)
{
    for (const Opener& opener : kOpeners) {
        SCOPED_TRACE(opener.name);
        const fs::path file = sandbox / (opener.name + std::string(".txt"));
        ASSERT_TRUE(opener.write(file, std::string(1000, 'x')));
        // Without truncation the five new bytes would be followed by the remaining 995 of the old
        // thousand.
        ASSERT_TRUE(opener.write(file, "short"));
        EXPECT_EQ(opener.read(file), std::optional<std::string>("short"));
    }
}

TEST_F(FileStreamsTest, OutputStreamsTruncateUnlessAskedToAppend)
{
    // The mode is the caller's, as with the standard constructors: out alone
    // truncates, app keeps what was there.
    const fs::path file = sandbox / kWideName;
    ASSERT_TRUE(writeThroughStream(file, "first"));
    {
        // No mode is given, so this also tests the default. The inner scope ends the stream, which
        // flushes and closes it before the file is read.
        std::ofstream stream = platform::openOutputStream(file);
        stream << "second";
    }
    EXPECT_EQ(readThroughStream(file), std::optional<std::string>("second"));
    {
        std::ofstream stream = platform::openOutputStream(file, std::ios::app);
        stream << "+third";
    }
    EXPECT_EQ(readThroughStream(file), std::optional<std::string>("second+third"));
}

} // namespace
