/*
 * Runs the file helpers against a real Linux file system: queries, copies, renames, removals,
 * links, relative paths and the cleaning of directories. Tests build their files in a sandbox,
 * call a helper and compare its result, what is left on disk and the error lines in the captured
 * log. Forced removal also depends on TMPDIR and on the current directory, so scoped objects set
 * both around the call. The cleaning tests work beside the test program itself, because only
 * directories below the executable's own may be cleaned.
 */
#include "system/FilesystemUtility.h"

#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor {
namespace {

using FS = FilesystemUtility;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

const std::string kNotUnderExecutable = "Unable to delete a directory not under the executable path";

std::string utf8(const fs::path& path)
{
    return wideToUtf8(path.wstring());
}

std::vector<std::string> entryNames(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::string& value) : name_(std::move(name))
    {
        // The old value is copied before setenv runs, because that call may invalidate the pointer
        // returned by getenv.
        if (const char* previous = std::getenv(name_.c_str()))
            previous_ = previous;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable()
    {
        if (previous_)
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    // A copy would restore the variable a second time, at the end of its own life.
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    // Without a value when the variable was not set before. That differs from an empty text, and
    // the destructor then unsets the variable instead of setting it to "".
    std::optional<std::string> previous_;
};

class FilesystemUtilityTest : public ::testing::Test {
protected:
    // Gives all error lines logged so far in the test, not just those of the last call. Tests
    // therefore look at back() or compare the count before and after a call.
    std::vector<std::string> errors() const { return log.messages("ERROR"); }

    test::TestSandbox sandbox;
    // The log has its own subdirectory, which appears as "log" when a test lists the root of the
    // sandbox.
    test::LogCapture log{sandbox / "log" / "vantor.log"};
};

TEST_F(FilesystemUtilityTest, ExistenceQueriesFollowSymbolicLinks)
{
    const fs::path file = sandbox.writeFile("q/file.txt", "x");
    const fs::path directory = sandbox / "q" / "directory";
    fs::create_directories(directory);
    fs::create_symlink(file, sandbox / "q" / "link-to-file");
    fs::create_symlink(directory, sandbox / "q" / "link-to-directory");
    // Making a link does not need its target. Following this one finds nothing, so all three
    // queries must say false.
    fs::create_symlink(sandbox / "q" / "missing", sandbox / "q" / "dangling");

    struct Case {
        fs::path path;
        bool exists;
        bool isRegularFile;
        bool isDirectory;
    };
    const Case cases[] = {
        {file, true, true, false},
        {directory, true, false, true},
        {sandbox / "q" / "missing", false, false, false},
        {file / "below-a-file", false, false, false},
        {sandbox / "q" / "link-to-file", true, true, false},
        {sandbox / "q" / "link-to-directory", true, false, true},
        {sandbox / "q" / "dangling", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(FS::exists(c.path), c.exists);
        EXPECT_EQ(FS::isRegularFile(c.path), c.isRegularFile);
        EXPECT_EQ(FS::isDirectory(c.path), c.isDirectory);
    }
    // None of the cases above logs an error, not even the path below a regular file, where a
    // directory was expected on the way.
    EXPECT_THAT(errors(), IsEmpty());

    // A name longer than the system allows is an error, not a missing file.
    const fs::path overlong = sandbox / std::string(300, 'n');
    EXPECT_FALSE(FS::exists(overlong));
    EXPECT_FALSE(FS::isRegularFile(overlong));
    EXPECT_FALSE(FS::isDirectory(overlong));
    // Three calls leave exactly one line: a single query logs this failure and the other two just
    // return false.
    EXPECT_THAT(errors(), ElementsAre(StartsWith("Exception while checking file presence : ")));
}

TEST_F(FilesystemUtilityTest, FileSizeIsOnlyGivenForRegularFiles)
{
    const fs::path large = sandbox.writeFile("size/large.bin", "");
    // Cut to 32 bits, 5 GiB would read as 1 GiB, so this size shows whether the upper half is
    // kept.
    fs::resize_file(large, 5ull << 30); // sparse: beyond 32 bits without using the disk
    const fs::path directory = sandbox / "size" / "directory";
    fs::create_directories(directory);

    struct Case {
        fs::path path;
        uint64_t size;
        // A size of 0 is the right answer for an empty file and also the answer on failure, so
        // only the log tells the two apart.
        bool logsError;
    };
    const Case cases[] = {
        {sandbox.writeFile("size/ten.txt", "0123456789"), 10, false},
        {sandbox.writeFile("size/empty.txt", ""), 0, false},
        {large, 5ull << 30, false},
        {directory, 0, true},
        {sandbox / "size" / "missing.txt", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The log keeps growing over the cases, so each one is judged by the lines it adds: one on
        // failure, none otherwise.
        const size_t errorsBefore = errors().size();
        EXPECT_EQ(FS::fileSize(c.path), c.size);
        const std::vector<std::string> lines = errors();
        if (c.logsError) {
            ASSERT_EQ(lines.size(), errorsBefore + 1);
            EXPECT_EQ(lines.back(), "File size only available on regular files " + utf8(c.path));
        } else {
            EXPECT_EQ(lines.size(), errorsBefore);
        }
    }
}

TEST_F(FilesystemUtilityTest, LastWriteTimeInSecondsSince1970)
{
    const fs::path file = sandbox.writeFile("time/file.txt", "x");
    // The second time is above 2147483647, the largest signed 32-bit value, so it needs the wider
    // type all the way through.
    for (const std::time_t seconds : {std::time_t{1300000000}, std::time_t{4102444800}}) { // 2011, 2100
        SCOPED_TRACE(seconds);
        fs::last_write_time(file, seconds);
        EXPECT_EQ(FS::lastWriteTime(file), static_cast<int64_t>(seconds));
    }
    EXPECT_THAT(errors(), IsEmpty());

    // A failure gives 0, which is also the valid time of 1970 itself; the log line marks the
    // difference.
    EXPECT_EQ(FS::lastWriteTime(sandbox / "time" / "missing.txt"), 0);
    EXPECT_THAT(errors(), ElementsAre(StartsWith("Exception while getting last write time : ")));
}

TEST_F(FilesystemUtilityTest, CopyFileCreatesANewFile)
{
    // The length is passed because the text holds a zero byte, where a plain C string would end: 6
    // letters, the zero, FF, CR and LF make 10.
    const std::string content("binary\0\xff\r\n", 10);
    const fs::path source = sandbox.writeFile("copy/source.bin", content);
    const fs::path target = sandbox / "copy" / "target.bin";

    EXPECT_TRUE(FS::copyFile(source, target));
    EXPECT_EQ(test::readFile(target), content);
    EXPECT_EQ(test::readFile(source), content);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(FilesystemUtilityTest, CopyFileNeverOverwritesAndNeedsASource)
{
    const fs::path source = sandbox.writeFile("copy/source.txt", "new");
    const fs::path existing = sandbox.writeFile("copy/existing.txt", "old");
    EXPECT_FALSE(FS::copyFile(source, existing));
    EXPECT_EQ(test::readFile(existing), "old");
    EXPECT_EQ(test::readFile(source), "new");
    // The message tells which check refused the copy, and both files have been read back first to
    // show that neither changed.
    EXPECT_EQ(errors().back(), "Unable to copy to " + utf8(existing) + " : dest file already exists");

    const fs::path missing = sandbox / "copy" / "missing.txt";
    const fs::path fresh = sandbox / "copy" / "fresh.txt";
    EXPECT_FALSE(FS::copyFile(missing, fresh));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(errors().back(), "Unable to copy " + utf8(missing) + " : file does not exists");

    // Both earlier checks pass here, since the source exists and the target does not. The failure
    // comes from the copy itself, hence the "Exception" wording.
    const fs::path unreachable = sandbox / "copy" / "no-such-directory" / "target.txt";
    EXPECT_FALSE(FS::copyFile(source, unreachable));
    EXPECT_THAT(errors().back(),
                StartsWith("Exception while copying file " + utf8(source) + " to " + utf8(unreachable) + " : "));
    // Three refused copies, one line each: no failure is reported twice.
    EXPECT_THAT(errors(), SizeIs(3));
}

TEST_F(FilesystemUtilityTest, RenameFileMovesTheFile)
{
    for (const bool copyOnFailure : {false, true}) {
        SCOPED_TRACE(copyOnFailure);
        // Written anew in each round, because the round before has moved it away.
        const fs::path from = sandbox.writeFile("rename/from.txt", "content");
        // Each round has its own target, since a rename refuses a name that is already taken and
        // the first round's file is still there.
        const fs::path to = sandbox / "rename" / (copyOnFailure ? "to-copying.txt" : "to.txt");
        EXPECT_TRUE(FS::renameFile(from, to, copyOnFailure));
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(test::readFile(to), "content");
    }
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(FilesystemUtilityTest, RenameFileFailuresTouchNeitherPath)
{
    // The flag must make no difference to any of the failures below: a taken target, a missing
    // source and a move that the system refuses.
    for (const bool copyOnFailure : {false, true}) {
        SCOPED_TRACE(copyOnFailure);
        const fs::path from = sandbox.writeFile("rename/from.txt", "source");
        const fs::path existing = sandbox.writeFile("rename/existing.txt", "target");
        EXPECT_FALSE(FS::renameFile(from, existing, copyOnFailure));
        EXPECT_EQ(test::readFile(from), "source");
        EXPECT_EQ(test::readFile(existing), "target");
        EXPECT_EQ(errors().back(),
                  "Unable to rename from " + utf8(from) + " to " + utf8(existing) + " : dest file already exists");

        const fs::path missing = sandbox / "rename" / "missing.txt";
        const fs::path fresh = sandbox / "rename" / "fresh.txt";
        EXPECT_FALSE(FS::renameFile(missing, fresh, copyOnFailure));
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_EQ(errors().back(), "Unable to rename " + utf8(missing) + " : file does not exists");

        // The system refuses to move a directory into itself: the error ends
        // the call at once, without any attempt to copy.
        const fs::path directory = sandbox / "rename" / "directory";
        sandbox.writeFile("rename/directory/inner.txt", "inner");
        const fs::path inside = directory / "moved";
        // The log already holds the two failures above, and in the second round those of the
        // first, so only the difference counts.
        const size_t errorsBefore = errors().size();
        EXPECT_FALSE(FS::renameFile(directory, inside, copyOnFailure));
        EXPECT_EQ(test::readFile(directory / "inner.txt"), "inner");
        EXPECT_FALSE(fs::exists(inside));
        const std::vector<std::string> lines = errors();
        ASSERT_EQ(lines.size(), errorsBefore + 1);
        EXPECT_THAT(lines.back(),
                    StartsWith("Exception while renaming file " + utf8(directory) + " to " + utf8(inside) + " : "));
    }
}

TEST_F(FilesystemUtilityTest, RemoveIfExistsSwallowsFailures)
{
    const fs::path emptyDirectory = sandbox / "remove" / "empty";
    fs::create_directories(emptyDirectory);
    // writeFile returns the path of the file; its parent is the directory that is not empty.
    const fs::path fullDirectory = sandbox.writeFile("remove/full/inner.txt", "x").parent_path();

    struct Case {
        fs::path path;
        bool removed;
        bool existsAfterwards;
    };
    const Case cases[] = {
        {sandbox.writeFile("remove/file.txt", "x"), true, false},
        {emptyDirectory, true, false},
        {fullDirectory, false, true},
        {sandbox / "remove" / "missing.txt", false, false},
    };
    // The result false has two meanings: the directory with content is still there, while the
    // missing file never was. Neither counts as an error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(FS::removeIfExists(c.path), c.removed);
        EXPECT_EQ(fs::exists(c.path), c.existsAfterwards);
    }
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(FilesystemUtilityTest, ForceRemoveRemovesThePathAndNothingElse)
{
    const fs::path work = sandbox / "work";
    const fs::path garbage = sandbox.writeFile("work/OrvaneGarbageFile", "somebody else's file");
    const fs::path temp = sandbox / "tmp";
    fs::create_directories(temp);
    ScopedEnvironmentVariable tmpdir("TMPDIR", temp.string());
    // Entered only now, because writing the garbage file above is what creates the directory
    // "work".
    test::ScopedCurrentDirectory cwd(work);

    const fs::path victim = sandbox.writeFile("victim.txt", "bye");
    EXPECT_TRUE(FS::forceRemove(victim));
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_FALSE(FS::forceRemove(victim)); // now missing

    EXPECT_EQ(test::readFile(garbage), "somebody else's file");
    // The listings show that a removal which works at once leaves no helper file behind, neither
    // in the current directory nor in the temporary one.
    EXPECT_THAT(entryNames(work), ElementsAre("OrvaneGarbageFile"));
    EXPECT_THAT(entryNames(temp), IsEmpty());
    EXPECT_THAT(errors(), IsEmpty());
}

// A non-empty directory cannot be removed in place, even by root, but it can
// be moved: it stands in for a file that another process holds open. Every
// move must refuse to replace what already stands at its target; an empty
// directory there is what a replacing rename would silently destroy.
TEST_F(FilesystemUtilityTest, ForceRemoveMovesAsideWithoutReplacingAnything)
{
    const std::string kFallbackTempName = "$tmp.tmp";
    const std::string kGarbageName = FS::kGarbageFileName;
    struct Case {
        const char* description;
        bool tempDirectoryExists; // otherwise the temporary name is "$tmp.tmp" in the current directory
        bool fallbackTempNameTaken;
        // For this and the flag above, an empty directory is placed at the name in "work" before
        // the call.
        bool garbageNameTaken;
        bool removed;
        std::string endsUpAs; // "" when it stays; "orv" for a name in the temporary directory
    };
    // The cases walk down the order in which names are tried: a fresh name in the temporary
    // directory, then "$tmp.tmp" when that directory is missing, then the garbage name when
    // "$tmp.tmp" is taken. With both taken, the victim stays where it is.
    const Case cases[] = {
        {"moved into the temporary directory", true, false, false, true, "orv"},
        {"moved to the fallback temporary name", false, false, false, true, kFallbackTempName},
        {"renamed to the garbage name", false, true, false, true, kGarbageName},
        {"every name taken: six rounds, then given up", false, true, true, false, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const std::string rootName = "case" + std::to_string(index++);
        // Each case has its own root, so a name used up in one case is still free in the next.
        const fs::path root = sandbox / rootName;
        const fs::path work = root / "work";
        const fs::path temp = root / "tmp";
        fs::create_directories(work);
        if (c.tempDirectoryExists)
            fs::create_directories(temp);
        // Builds the expected listing of "work": the names taken beforehand plus the one the
        // victim moves to. In the third case that is "$tmp.tmp", which was there, and the garbage
        // name, which is new.
        std::vector<std::string> workEntries;
        if (c.fallbackTempNameTaken) {
            fs::create_directory(work / kFallbackTempName);
            workEntries.push_back(kFallbackTempName);
        }
        if (c.garbageNameTaken) {
            fs::create_directory(work / kGarbageName);
            workEntries.push_back(kGarbageName);
        }
        if (c.endsUpAs == kFallbackTempName || c.endsUpAs == kGarbageName)
            workEntries.push_back(c.endsUpAs);
        // entryNames returns sorted names, so the expected ones must be sorted too.
        std::sort(workEntries.begin(), workEntries.end());
        const fs::path victim = root / "victim";
        sandbox.writeFile(fs::path(rootName) / "victim" / "inner.txt", "held open");

        bool result = false;
        {
            // Set even when the directory was not created: a TMPDIR that leads nowhere is what
            // forces the fallback name. Both scoped objects end with this block, before the
            // checks.
            ScopedEnvironmentVariable tmpdir("TMPDIR", temp.string());
            test::ScopedCurrentDirectory cwd(work);
            result = FS::forceRemove(victim);
        }

        EXPECT_EQ(result, c.removed);
        EXPECT_THAT(entryNames(work), ::testing::ElementsAreArray(workEntries));
        // A name that was taken must still be an empty directory. Had the victim replaced it,
        // "inner.txt" would now be inside.
        for (const std::string& taken : {kFallbackTempName, kGarbageName}) {
            if (taken != c.endsUpAs && fs::exists(work / taken)) {
                EXPECT_TRUE(fs::is_empty(work / taken)) << taken;
            }
        }
        if (c.endsUpAs.empty()) {
            EXPECT_EQ(test::readFile(victim / "inner.txt"), "held open");
            continue;
        }
        EXPECT_FALSE(fs::exists(victim));
        fs::path movedTo = work / c.endsUpAs;
        // The rest of the temporary name cannot be predicted, so the only entry in the directory
        // is taken as the moved victim.
        if (c.endsUpAs == "orv") {
            const std::vector<std::string> names = entryNames(temp);
            ASSERT_THAT(names, SizeIs(1));
            EXPECT_THAT(names.front(), StartsWith("orv"));
            movedTo = temp / names.front();
        }
        EXPECT_EQ(test::readFile(movedTo / "inner.txt"), "held open");
    }
}

// The child gives its verdict through its exit code: the top bit is the
// result, the other bits the time taken in tenths of a second.
constexpr int kChildSetupFailed = 0xFF;

// Runs in a forked child, because giving up root cannot be undone and would spoil the tests that
// follow.
int runForceRemoveUnprivileged(const fs::path& path)
{
    // Root may write to a directory whatever its permission bits say, so the lock would not hold
    // for it.
    if (::geteuid() == 0) {
        const gid_t nobodyGroup = 65534;
        const uid_t nobody = 65534;
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGroup) != 0 || ::setuid(nobody) != 0)
            return kChildSetupFailed;
    }
    // The steady clock does not jump when the system time is adjusted, so the measured wait stays
    // right.
    const auto start = std::chrono::steady_clock::now();
    const bool removed = FS::forceRemove(path);
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() / 100;
    // The cap at 0x7E keeps the highest possible code at 0xFE, so a result can never look like
    // kChildSetupFailed. A failed call of 3.0 seconds gives 30 tenths, code 0x1E.
    return (removed ? 0x80 : 0) | static_cast<int>(std::min<long long>(tenths, 0x7E));
}

TEST_F(FilesystemUtilityTest, ForceRemoveGivesUpAfterSixRoundsWhenNothingCanMoveTheFile)
{
    // A directory that the child process may read but not change: owned by
    // root when the tests run as root (the child becomes nobody), read-only
    // for its owner otherwise.
    const fs::path locked = sandbox / "locked";
    const fs::path victim = sandbox.writeFile("locked/victim.txt", "stays");
    const fs::path temp = sandbox / "tmp";
    fs::create_directories(temp);
    // The child must be able to pass through the sandbox and write to the temporary directory.
    // Otherwise the move could fail for those reasons and not because of the locked directory.
    fs::permissions(sandbox.path(), fs::perms(0755));
    fs::permissions(temp, fs::perms(0777));
    fs::permissions(locked, fs::perms(::geteuid() == 0 ? 0755 : 0555));
    ScopedEnvironmentVariable tmpdir("TMPDIR", temp.string());
    // This and TMPDIR are set before the fork, so the child inherits them.
    test::ScopedCurrentDirectory cwd(sandbox.path());

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // _exit skips destructors and exit handlers, so the child's copies of the sandbox and the
    // scoped objects do no clean-up, and the child never goes on to the remaining tests.
    if (child == 0)
        ::_exit(runForceRemoveUnprivileged(victim));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Done before the checks on the status, which may leave the test early, so that the directory
    // can be changed again in any case.
    fs::permissions(locked, fs::perms(0755));

    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_NE(code, kChildSetupFailed) << "the child could not drop its privileges";
    EXPECT_EQ(code & 0x80, 0) << "forceRemove reported success";
    // Tenths are rounded down, so the limit leaves room below the full 3000 ms: a code of 25 still
    // passes, 24 does not.
    EXPECT_GE((code & 0x7F) * 100, 2500) << "six rounds of 500 ms take about three seconds";
    EXPECT_EQ(test::readFile(victim), "stays");
    // The child shares the open log file: one failed move per round.
    const std::vector<std::string> lines = errors();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                // Searching backwards from position 0 can match only at the start
                                // of the line. The system's own wording after the comma is left
                                // open.
                                return line.rfind("Exception while forceRemoving " + utf8(victim) + ", ", 0) == 0;
                            }),
              6);
    // No round may leave a helper file in the current directory; "log" is the fixture's own.
    EXPECT_THAT(entryNames(sandbox.path()), ElementsAre("locked", "log", "tmp"));
    EXPECT_THAT(entryNames(temp), IsEmpty());
}

TEST_F(FilesystemUtilityTest, TempFileNameNamesAFreshFileInTheDirectory)
{
    const fs::path directory = sandbox / "temp";
    fs::create_directories(directory);

    const fs::path name(FS::tempFileName(directory));
    EXPECT_EQ(name.parent_path(), directory);
    EXPECT_THAT(name.filename().string(), StartsWith("orv"));
    EXPECT_GT(name.filename().string().size(), 3u);
    // The call only chooses a name. Nothing is left at it, so a rename that refuses taken targets
    // can use it.
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(fs::is_empty(directory));

    // The fallback is a bare name without a directory, so it refers to whatever the current
    // directory is. The missing directory is not created.
    EXPECT_EQ(FS::tempFileName(sandbox / "missing"), L"$tmp.tmp");
    EXPECT_FALSE(fs::exists(sandbox / "missing"));
}

TEST_F(FilesystemUtilityTest, CreateSymbolicLinkNeverReplaces)
{
    const fs::path target = sandbox.writeFile("links/target.txt", "x");
    const fs::path link = sandbox / "links" / "link";
    EXPECT_TRUE(FS::createSymbolicLink(target, link));
    EXPECT_EQ(fs::read_symlink(link), target);

    // A missing target does not stop a symbolic link from being made, so what counts here is that
    // the link's name is taken.
    EXPECT_FALSE(FS::createSymbolicLink(sandbox / "links" / "other", link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_FALSE(FS::createSymbolicLink(target, sandbox / "no-such-directory" / "link"));
}

// The directories of the program's own files are never reached through a
// link below the installation (the working directory); what a link there
// leads to stays as it was.
TEST_F(FilesystemUtilityTest, OwnDirectoriesAreCreatedButNeverReachedThroughALink)
{
    const fs::path game = sandbox / "game";
    const fs::path elsewhere = sandbox / "elsewhere";
    fs::create_directories(game / "real");
    fs::create_directories(elsewhere);
    // A relative link target is resolved from the directory of the link, so this one leads from
    // "game" to its sibling "elsewhere".
    fs::create_directory_symlink("../elsewhere", game / "linked");
    sandbox.writeFile("game/file", "a file");
    test::ScopedCurrentDirectory inGame(game);
    struct Case {
        fs::path directory;
        bool accepted;
    };
    // In "./real/../linked/x" the link appears only after the ".." step, so looking at the first
    // elements alone would miss it.
    const Case cases[] = {
        {"./_vantor/base_1.0", true},
        {game / "real/deeper", true},
        {"real", true},
        {"linked", false},
        {"linked/deeper", false},
        {"./real/../linked/x", false},
        {"file/x", false},
        // Outside the installation only the directory itself is looked at.
        {elsewhere / "own", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory.string());
        EXPECT_EQ(FS::createOwnDirectory(c.directory), c.accepted);
        // symlink_status does not follow the last element, so "linked" does not count as a
        // directory although it leads to one.
        EXPECT_EQ(fs::is_directory(fs::symlink_status(c.directory)), c.accepted);
        if (!c.accepted) {
            EXPECT_THAT(errors().back(), ::testing::HasSubstr("is a symbolic link or not a directory"));
        }
    }
    // Only the accepted case made something here. A "deeper" or "x" would mean that a refused path
    // was created through the link.
    EXPECT_THAT(entryNames(elsewhere), ElementsAre("own"));
}

TEST_F(FilesystemUtilityTest, RelativePathStartsFromADirectoryOrAFilesDirectory)
{
    sandbox.writeFile("a/b/file.txt", "x");
    fs::create_directories(sandbox / "a" / "c" / "d");
    // What is on disk decides, not the name. Taken for a file, this path would start from "a" and
    // give "c/d" instead of "../c/d".
    fs::create_directories(sandbox / "a" / "named-like-a-file.txt");

    struct Case {
        const char* from;
        const char* to;
        const char* expected;
    };
    // The way goes up to the last common directory and down again: from "a/c/d" to "a/b/file.txt"
    // the common part is "a", so two steps up and then "b/file.txt".
    const Case cases[] = {
        {"a/b/file.txt", "a/c/d", "../c/d"},
        {"a/b/missing.txt", "a/c/d", "../c/d"}, // not a directory: its parent is the start
        {"a/b", "a/c/d", "../c/d"},
        {"a/named-like-a-file.txt", "a/c/d", "../c/d"},
        // "." elements and trailing separators are no steps of the way.
        {"a/b/", "a/c/d", "../c/d"},
        {"a/./b", "a/c/d/", "../c/d"},
        {"./a/b/file.txt", "a/./c/d", "../c/d"},
        {"a/b/file.txt", "a/b", ""},
        {"a/b", "a/b", ""},
        {"a/b", "a", ".."},
        {"a", "a/b/file.txt", "b/file.txt"},
        {"a/c/d", "a/b/file.txt", "../../b/file.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(FS::relativePath(sandbox / c.from, sandbox / c.to).generic_string(), c.expected);
        // Declared after the first check, so the full paths are tested from another directory and
        // only the relative ones from the sandbox. Both must give the same way.
        test::ScopedCurrentDirectory cwd(sandbox.path());
        EXPECT_EQ(FS::relativePath(c.from, c.to).generic_string(), c.expected);
    }

    test::ScopedCurrentDirectory cwd(sandbox / "a" / "b");
    EXPECT_EQ(FS::relativeToWorkingDirectory(sandbox / "a" / "c" / "d").generic_string(), "../c/d");
}

TEST_F(FilesystemUtilityTest, SamePathTreatsBothSlashesAlike)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    const Case cases[] = {
        {L"a/b/c", L"a/b/c", true},
        {L"a/b/c", L"a\\b\\c", true},
        {L"C:\\Games\\Kelto", L"C:/Games/Kelto", true},
        {L"\\", L"/", true},
        {L"", L"", true},
        {L"Kelto", L"kelto", false}, // case is significant
        {L"a/b", L"a/bc", false},
        {L"a/b/", L"a/b", false},
        {L"a/b", L"a\\c", false},
        {L"a/b", L"a|b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.a) + " vs " + wideToUtf8(c.b));
        // Asked in both directions, because a comparison that stops at the end of the first text
        // would accept "a/b" against "a/bc" but not the reverse.
        EXPECT_EQ(FS::samePath(c.a, c.b), c.same);
        EXPECT_EQ(FS::samePath(c.b, c.a), c.same);
    }
}

TEST_F(FilesystemUtilityTest, SetWorkingDirectoryToExecutableMovesToTheProgramsDirectory)
{
    // Linux keeps this link to the running program, which gives the expected path without asking
    // the helpers under test.
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    // Starts the test somewhere else, so that the move to the program's directory can be seen.
    test::ScopedCurrentDirectory cwd(sandbox.path());

    FS::setWorkingDirectoryToExecutable();

    EXPECT_EQ(fs::current_path(), executable.parent_path());
    EXPECT_EQ(FS::workingDirectory(), executable.parent_path());
    EXPECT_EQ(FS::executablePath(), executable);
    EXPECT_EQ(FS::executableDirectory(), executable.parent_path());
    EXPECT_EQ(FS::executableFileName(), executable.filename().wstring());
    EXPECT_THAT(errors(), IsEmpty());
}

// Works below the directory of the test program itself, which is where the
// updater keeps everything it may clean.
class FilesystemUtilityCleanDirectoryTest : public FilesystemUtilityTest {
protected:
    void SetUp() override
    {
        // Enters the directory that is already current. Its purpose is to restore it later, so it
        // must be set before the next line moves the process.
        cwd_.emplace(fs::current_path());
        FS::setWorkingDirectoryToExecutable();
        executableDirectory = FS::executableDirectory();
        ASSERT_TRUE(fs::is_directory(executableDirectory));
        ASSERT_TRUE(fs::exists(FS::executablePath()));
    }

    void TearDown() override
    {
        for (const fs::path& path : created_) {
            // With an error code, remove_all does not throw, so one directory that cannot be
            // removed does not keep the others from being tried.
            boost::system::error_code error;
            fs::remove_all(path, error);
        }
    }

    // Writes a witness file in a new directory; the directory is removed
    // after the test.
    fs::path witnessIn(const fs::path& directory, const fs::path& removeAfterwards)
    {
        // Noted before anything is created, so a failure halfway still gets cleaned up. This path
        // may lie above the witness's directory, to take its new parents along.
        created_.push_back(removeAfterwards);
        fs::create_directories(directory);
        const fs::path witness = directory / "witness.txt";
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the path is returned.
        std::ofstream(witness.string()) << "witness";
        return witness;
    }

    // Counts the lines that match the refusal exactly; other errors do not add to it.
    size_t refusals() const
    {
        const std::vector<std::string> lines = errors();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), kNotUnderExecutable));
    }

    // Random names keep directories beside the executable apart from those of other runs.
    const std::string unique = fs::unique_path("fsutil-%%%%-%%%%-%%%%").string();
    fs::path executableDirectory;
    std::vector<fs::path> created_;

private:
    // Filled in SetUp only, hence optional. It is destroyed with the fixture, after TearDown has
    // removed the directories.
    std::optional<test::ScopedCurrentDirectory> cwd_;
};

TEST_F(FilesystemUtilityCleanDirectoryTest, RemovesOnlyWhatIsStrictlyBelowTheExecutablesDirectory)
{
    const fs::path& exe = executableDirectory;
    const fs::path below = exe / (unique + "-below");
    const fs::path outside = sandbox / "outside";
    const fs::path link = exe / (unique + "-link");
    const fs::path escaped = exe.parent_path() / (unique + "-escaped");
    // Joined as text and not as a path element: for "/x/bin" this gives "/x/bin-sibling-...", next
    // to the directory and not in it. It begins with the same characters, so comparing those alone
    // would accept it.
    const fs::path dashSibling = exe.string() + "-sibling-" + unique;
    const fs::path plainSibling = exe.string() + "x" + unique;

    struct Case {
        std::string description;
        fs::path directory;
        // The file that shows the outcome: it must be gone after a permitted cleaning and still be
        // there after a refused one.
        fs::path witness;
        bool removed;
    };
    // The entries are evaluated in order and create their files on the way. The last one relies on
    // this: its witness was written by the entry before it, and its "-missing" directory is never
    // created.
    std::vector<Case> cases = {
        {"a directory below", below, witnessIn(below / "deeper", below), true},
        {"a relative path below the current directory", fs::path(unique + "-relative") / "sub",
         witnessIn(exe / (unique + "-relative") / "sub", exe / (unique + "-relative")), true},
        {"a path with '.' elements and a trailing separator", exe.string() + "/./" + unique + "-dotted/",
         witnessIn(exe / (unique + "-dotted"), exe / (unique + "-dotted")), true},
        {"the executable's directory", exe, FS::executablePath(), false},
        {"the executable's directory with a trailing separator", exe.string() + "/", FS::executablePath(), false},
        {"a path below that leads back up", exe / (unique + "-up") / "..",
         witnessIn(exe / (unique + "-up"), exe / (unique + "-up")), false},
        {"a directory outside", outside, witnessIn(outside, outside), false},
        {"a sibling named like the executable's directory plus a dash", dashSibling,
         witnessIn(dashSibling, dashSibling), false},
        {"a sibling named like the executable's directory plus a letter", plainSibling,
         witnessIn(plainSibling, plainSibling), false},
        {"an existing path escaping with '..'", exe / (unique + "-up") / ".." / ".." / (unique + "-escaped"),
         witnessIn(escaped, escaped), false},
        {"a missing path escaping with '..'", exe / (unique + "-missing") / ".." / ".." / (unique + "-escaped"),
         escaped / "witness.txt", false},
    };
    // Listed for removal before it is made. remove_all on a link deletes the link itself and
    // leaves the directory behind it alone.
    created_.push_back(link);
    ASSERT_TRUE(FS::createSymbolicLink(outside, link));
    cases.push_back({"a link below to a directory outside", link, outside / "witness.txt", false});
    // Created under its real path but named through the link in the next case, so the refusal must
    // depend on where the path really leads.
    const fs::path linked = witnessIn(outside / "sub", outside);
    cases.push_back({"a directory below a link to outside", link / "sub", linked, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.description + ": " + c.directory.string());
        const size_t refusalsBefore = refusals();
        EXPECT_EQ(FS::cleanDirectory(c.directory), c.removed);
        if (c.removed) {
            EXPECT_FALSE(fs::exists(c.witness));
            EXPECT_FALSE(fs::exists(c.directory));
            EXPECT_EQ(refusals(), refusalsBefore);
        } else {
            EXPECT_TRUE(fs::exists(c.witness));
            // A refusal adds exactly one line, which also shows that the path was rejected and did
            // not fail in some other way.
            EXPECT_EQ(refusals(), refusalsBefore + 1);
        }
    }
    EXPECT_TRUE(fs::is_directory(exe / (unique + "-relative"))); // only its "sub" was named
    EXPECT_TRUE(fs::is_directory(exe));
    EXPECT_FALSE(fs::exists(below)); // cleaning something missing is no failure either:
    EXPECT_TRUE(FS::cleanDirectory(below));
}

TEST_F(FilesystemUtilityCleanDirectoryTest, CleanTempDirectoryUsesTheRawProperty)
{
    const fs::path temp = executableDirectory / (unique + "-temp");
    const fs::path witness = witnessIn(temp / "download", temp);
    // A relative value with "./" and a trailing slash. It is resolved from the current directory,
    // which SetUp has made the executable's own.
    VantorConfiguration::getInstance()->setProperty(L"VANTOR_TEMP_DIR", L"./" + utf8ToWide(unique) + L"-temp/");
    EXPECT_TRUE(FS::cleanTempDirectory());
    // The temporary directory itself goes too, not just what is in it.
    EXPECT_FALSE(fs::exists(temp));

    const fs::path outside = sandbox / "outside-temp";
    const fs::path outsideWitness = witnessIn(outside, outside);
    VantorConfiguration::getInstance()->setProperty(L"VANTOR_TEMP_DIR", outside.wstring());
    EXPECT_FALSE(FS::cleanTempDirectory());
    EXPECT_TRUE(fs::exists(outsideWitness));
    // One line in total: the permitted cleaning above logged no error, the refused one exactly
    // this.
    EXPECT_THAT(errors(), ElementsAre(kNotUnderExecutable));
}

} // namespace
} // namespace Vantor
