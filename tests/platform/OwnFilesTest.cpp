/*
 * Checks how the program opens files that it owns by name, either fresh or for appending, when
 * something already stands at that name. A table pairs each mode with what was there before and
 * the content expected after writing "line"; a single helper opens, writes, syncs and closes for
 * both the table and the link test. A last test covers replacing a settled file with a newly
 * written one.
 */
#include "platform/OwnFiles.h"

#include "platform/PathEncoding.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace fs = boost::filesystem;
using namespace Vantor::platform;

namespace {

// What stands at the name before the opening: nothing, a file with this
// content, an empty directory or one that holds a file.
enum class Before { Nothing, File, EmptyDirectory, FullDirectory };

struct OwnFileCase {
    const char* name;
    OwnFileMode mode;
    Before before;
    std::optional<std::string> content; // after writing "line"; nothing when the opening must fail
};

std::ostream& operator<<(std::ostream& out, const OwnFileCase& c)
{
    return out << c.name;
}

// The modes differ over an existing file, where Append keeps "old;" and Fresh drops it, and over
// an empty directory, which Fresh replaces and Append refuses. A directory that holds a file is
// not removed even by Fresh.
const OwnFileCase OWN_FILE_CASES[] = {
    {"FreshWhereNothingIs", OwnFileMode::Fresh, Before::Nothing, "line"},
    {"FreshOverAFile", OwnFileMode::Fresh, Before::File, "line"},
    {"FreshOverAnEmptyDirectory", OwnFileMode::Fresh, Before::EmptyDirectory, "line"},
    {"FreshOverADirectoryThatHoldsAFile", OwnFileMode::Fresh, Before::FullDirectory, std::nullopt},
    {"AppendWhereNothingIs", OwnFileMode::Append, Before::Nothing, "line"},
    {"AppendToAFile", OwnFileMode::Append, Before::File, "old;line"},
    {"AppendOverADirectory", OwnFileMode::Append, Before::EmptyDirectory, std::nullopt},
};

// The link and replacement tests below share this fixture through TEST_F. They have no parameter,
// so they must not call GetParam, and neither may the fixture.
class OwnFilesTest : public ::testing::TestWithParam<OwnFileCase> {
protected:
    OwnFilesTest() { initialisePathEncoding(); }

    // Writes "line" through a file opened as asked; false when it did not open.
    static bool writeLine(const fs::path& path, OwnFileMode mode, boost::system::error_code& error)
    {
        OwnFileOpening opening;
        opening.mode = mode;
        std::FILE* file = openOwnFile(path, opening, error);
        if (file == nullptr)
            return false;
        // The sync needs the file still open and is tried only once the text was accepted. A
        // failure there counts as a failed write.
        const bool written = std::fputs("line", file) >= 0 && syncToDisk(file, error);
        // Closing stands first so that the file is closed even when writing or syncing failed.
        return std::fclose(file) == 0 && written;
    }

    Vantor::test::TestSandbox sandbox;
};

TEST_P(OwnFilesTest, OpensItsOwnNameAsAsked)
{
    const OwnFileCase& c = GetParam();
    const fs::path name = sandbox.path() / L"donn\u00e9es \u65e5\u672c.log";
    switch (c.before) {
    case Before::Nothing: break;
    case Before::File: sandbox.writeFile(name.filename(), "old;"); break;
    case Before::EmptyDirectory: fs::create_directory(name); break;
    // The directory comes into being along with the file written inside it.
    case Before::FullDirectory: sandbox.writeFile(name.filename() / "inside", "kept"); break;
    }

    boost::system::error_code error;
    const bool written = writeLine(name, c.mode, error);

    // Both rows without content start from a directory, so the checks here can expect one to be
    // still in place.
    if (!c.content) {
        EXPECT_FALSE(written);
        EXPECT_TRUE(error) << "a refused opening says why";
        EXPECT_TRUE(fs::is_directory(name)) << "what stood there stays";
        if (c.before == Before::FullDirectory) {
            EXPECT_EQ(Vantor::test::readFile(name / "inside"), "kept");
        }
        return;
    }
    ASSERT_TRUE(written) << error.message();
    EXPECT_TRUE(fs::is_regular_file(name));
    EXPECT_EQ(Vantor::test::readFile(name), *c.content);
}

// No name generator is given, so the tests are numbered and the row name appears through the
// output operator.
INSTANTIATE_TEST_SUITE_P(OwnFiles, OwnFilesTest, ::testing::ValuesIn(OWN_FILE_CASES));

// A link left at the name by an install manifest is taken away, never
// written through: what it leads to keeps its bytes.
TEST_F(OwnFilesTest, ALinkAtTheNameIsReplacedNotFollowed)
{
    const fs::path target = sandbox.writeFile("outside.txt", "secret");
    for (const OwnFileMode mode : {OwnFileMode::Fresh, OwnFileMode::Append}) {
        const fs::path name = sandbox.path() / L"link\u00e9.log";
        boost::system::error_code linkError;
        // The second round finds the regular file written by the first and has to clear it before
        // a link can be made. In the first round nothing is there, which is no error.
        fs::remove(name, linkError);
        fs::create_symlink(target, name, linkError);
        // Creating links can need a privilege or a file system that supports them, so a refusal
        // skips the test.
        if (linkError)
            GTEST_SKIP() << "no symbolic links here: " << linkError.message();

        boost::system::error_code error;
        ASSERT_TRUE(writeLine(name, mode, error)) << error.message();
        EXPECT_FALSE(fs::is_symlink(name));
        // Append must start empty here as well: the link is gone, so there is no old content to
        // keep, and "secretline" would mean that it was followed.
        EXPECT_EQ(Vantor::test::readFile(name), "line");
        EXPECT_EQ(Vantor::test::readFile(target), "secret");
    }
}

TEST_F(OwnFilesTest, ReplacingDurablyPutsTheNewFileInTheOldOnesPlace)
{
    const fs::path fresh = sandbox.writeFile(L"options.xml.tmp", "new");
    const fs::path settled = sandbox.writeFile(L"opti\u00f6ns.xml", "old");
    boost::system::error_code error;
    ASSERT_TRUE(replaceDurably(fresh, settled, error)) << error.message();
    // The new file is moved, not copied: its temporary name is gone afterwards.
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(Vantor::test::readFile(settled), "new");
}

} // namespace
