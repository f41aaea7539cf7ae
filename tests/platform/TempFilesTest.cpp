/*
 * Checks the system's temporary directory and the creation of uniquely named files. The fixture
 * sets up the path encoding first, since prefixes and paths go beyond ASCII. Files are created in
 * a sandbox, so the tests can tell exactly where they land and that a failed creation leaves
 * nothing behind.
 */
#include "platform/TempFiles.h"

#include "platform/PathEncoding.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using namespace Vantor::platform;

namespace {

class TempFilesTest : public ::testing::Test {
protected:
    TempFilesTest() { initialisePathEncoding(); }

    Vantor::test::TestSandbox sandbox;
};

TEST_F(TempFilesTest, TheSystemDirectoryEndsWithASeparatorAndExists)
{
    const std::wstring directory = systemTempDirectory();
    ASSERT_FALSE(directory.empty());
    const wchar_t last = directory.back();
    // Windows accepts both separators, and its preferred one is the backslash; on POSIX systems
    // the two comparisons are the same.
    EXPECT_TRUE(last == L'/' || last == fs::path::preferred_separator) << Vantor::test::utf8Path(directory);
    EXPECT_TRUE(fs::is_directory(directory));
}

class UniqueFileTest : public TempFilesTest, public ::testing::WithParamInterface<std::wstring> {};

// Windows uses no more than three characters of the prefix.
INSTANTIATE_TEST_SUITE_P(TempFiles, UniqueFileTest, ::testing::Values(L"orv", L"\u00e9t\u65e5"),
                         [](const auto& paramInfo) { return "Prefix" + std::to_string(paramInfo.index); });

TEST_P(UniqueFileTest, FilesAreNewEmptyAndNamedAfterThePrefix)
{
    // Two files with the same directory and prefix, so that the names must differ in the part the
    // function adds.
    const auto first = createUniqueFile(sandbox.path(), GetParam());
    const auto second = createUniqueFile(sandbox.path(), GetParam());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const fs::path& file : {*first, *second}) {
        SCOPED_TRACE(Vantor::test::utf8Path(file));
        EXPECT_EQ(file.parent_path(), sandbox.path());
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(fs::file_size(file), 0u);
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(file.filename().wstring().rfind(GetParam(), 0), 0u);
    }
}

TEST_F(TempFilesTest, AMissingDirectoryGivesNoFile)
{
    // The directory must not be created on the way either, which the next line checks.
    EXPECT_EQ(createUniqueFile(sandbox / "missing", L"orv"), std::nullopt);
    EXPECT_FALSE(fs::exists(sandbox / "missing"));
}

} // namespace
