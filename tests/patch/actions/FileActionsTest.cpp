/*
 * Feeds manifest "file" elements, given as XML text, through the action registry and checks what
 * the built actions do to real files, what they log and which exceptions they throw. The fixture
 * lays out sibling directories for the installation (base), the unpacked patch (work) and things
 * that must stay untouched (outside), and makes base the current directory. A test prepares files
 * first, then calls run, which parses the element and executes its action with the shared context,
 * and finally compares directory trees, contents and log messages. A derived fixture adds a
 * throwaway signing key and a copy of a child program, since the exec action starts only programs
 * whose signature fits the current publisher key.
 */
#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "patch/InstallationContext.h"
#include "patch/InstallerPort.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestActionRegistry.h"
#include "patch/actions/ManifestExecAction.h"
#include "patch/actions/ManifestRegisterComponentAction.h"
#include "patch/actions/ManifestRemoveAction.h"
#include "patch/actions/ManifestRestartSystemAction.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"
#include "system/CodeSignature.h"
#include "system/FilesystemUtility.h"

#include <tinyxml2.h>

#include <boost/crc.hpp>
#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <unistd.h>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// Gives the CRC-32 as eight lowercase hex digits with leading zeros, the form the add elements
// below carry in their crc attribute. For the content "123456789" the result is "cbf43926".
std::string crcText(const std::string& content)
{
    boost::crc_32_type crc;
    crc.process_bytes(content.data(), content.size());
    // Eight digits for 32 bits plus the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc.checksum());
    return text;
}

// Every entry below a directory, links not followed; directories end in "/".
std::set<std::string> tree(const fs::path& root)
{
    // A sorted set makes comparisons independent of the order in which the system lists a
    // directory. A file root/a/b.txt yields "a/" and "a/b.txt". Because symlink_status looks at
    // the link itself, a link to a directory appears without the slash, as "linked" does in the
    // pattern test.
    std::set<std::string> entries;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
        entries.insert(it->path().lexically_relative(root).generic_string()
                       + (fs::is_directory(fs::symlink_status(it->path())) ? "/" : ""));
    return entries;
}

// The installation lives below the test program's directory, where the
// directory removal of the updater is allowed to work.
class FileActionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FilesystemUtility::setWorkingDirectoryToExecutable(); }

    // The process id keeps parallel runs of the program apart, the test name keeps tests of one
    // run apart. current_test_info() is set only while a test is running; the fixture object is
    // constructed within that time, so the initializer of root may call this.
    static fs::path makeRoot()
    {
        return FilesystemUtility::executableDirectory()
            / ("file-actions-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    void SetUp() override
    {
        // Leftovers under the same name would show up in the tree comparisons. A missing directory
        // is no error here.
        fs::remove_all(root);
        fs::create_directories(base);
        fs::create_directories(work);
        fs::create_directories(outside);
        context.basePath = base.wstring();
        context.patchWorkingPath = work.wstring();
        inBase = std::make_unique<test::ScopedCurrentDirectory>(base);
    }

    void TearDown() override
    {
        // Base has to be left before root, which contains it, is deleted; this is why the guard is
        // held by a pointer and not as a plain member.
        inBase.reset();
        // ExecTest sets a key through this function, outside the fixture object, so it is cleared
        // here for the tests that follow.
        overridePublisherKeyForTesting("");
        boost::system::error_code ignored;
        // The locked-file test leaves a directory without write permission, and nothing can be
        // deleted from such a directory, so the owner gets all rights back first. Errors are
        // collected in ignored so that a clean-up problem does not fail the test.
        for (fs::recursive_directory_iterator it(root, ignored), end; it != end; it.increment(ignored))
            fs::permissions(it->path(), fs::owner_all | fs::symlink_perms, ignored);
        fs::remove_all(root, ignored);
    }

    // The action the manifest would build from this "file" element.
    std::shared_ptr<ManifestAction> parse(const std::string& xml)
    {
        // The document is destroyed when parse returns, so an action must hold copies of whatever
        // it needs from its element. A null result means the factory refused the element.
        tinyxml2::XMLDocument document;
        EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
        const tinyxml2::XMLElement* element = document.FirstChildElement("file");
        // The action attribute alone selects the factory, so spellings such as "rename" and
        // "delete" are resolved here as well.
        const ManifestActionRegistration* registration = findManifestAction(element->Attribute("action"));
        EXPECT_NE(registration, nullptr) << xml;
        return registration == nullptr ? nullptr : registration->factory(*element);
    }

    // Returns what execute returns and lets its exceptions through to the test. An element from
    // which no action can be built ends in a runtime_error, which is distinct from the manifest
    // exceptions the tests expect.
    int run(const std::string& xml)
    {
        const std::shared_ptr<ManifestAction> action = parse(xml);
        if (!action)
            throw std::runtime_error("no action built from " + xml);
        return action->execute(context);
    }

    // Creates missing parent directories and replaces existing content. Binary mode writes the
    // bytes unchanged, so a checksum taken from the string also fits the file; empty content gives
    // an empty file.
    fs::path write(const fs::path& path, const std::string& content) const
    {
        fs::create_directories(path.parent_path());
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        return path;
    }

    // Members are initialized in this order, and the order counts: log needs a path from sandbox,
    // and base, work and outside are built from root.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path root = makeRoot();
    fs::path base = root / "game";
    fs::path work = root / "work";
    fs::path outside = root / "outside";
    InstallationContext context;
    std::unique_ptr<test::ScopedCurrentDirectory> inBase;
};

// The attributes are checked in a fixed order, and only the first gap is reported: the add element
// without nameFrom and nameTo complains about nameFrom. The crc comes after both names. The
// spellings "rename" and "delete" answer with the Move and Remove texts.
TEST_F(FileActionsTest, FactoriesNameTheFirstMissingAttribute)
{
    struct Case {
        std::string xml;
        std::string message;
    };
    const Case cases[] = {
        {R"(<file action="add" nameTo="a" crc="0"/>)", "No attribute for tag NameFrom in Add Action"},
        {R"(<file action="add" crc="0"/>)", "No attribute for tag NameFrom in Add Action"},
        {R"(<file action="add" nameFrom="a" crc="0"/>)", "No attribute for tag NameTo in Add Action"},
        {R"(<file action="add" nameFrom="a" nameTo="b"/>)", "No crc attribute for action add"},
        {R"(<file action="move" nameTo="b"/>)", "No attribute for tag NameFrom in Move Action"},
        {R"(<file action="rename" nameFrom="a"/>)", "No attribute for tag NameTo in Move Action"},
        {R"(<file action="delete" subdirs="true"/>)", "No name attribute in Remove Action"},
        {R"(<file action="exec" blocking="true"/>)", "No name attribute in Exec Action"},
        {R"(<file action="symlink"/>)", "No attribute for tag name in Symlink Action"},
        {R"(<file action="symlink" name="a"/>)", "No attribute for tag target in Symlink Action"},
        {R"(<file action="registerComponent" version="1.0"/>)",
         "No 'name' attribute in ManifestRegisterComponentAction Action"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(parse(c.xml), nullptr);
        // Messages pile up over the cases, so the newest one belongs to the current element. The
        // assertion keeps back() from being called on an empty list.
        ASSERT_FALSE(log.messages("ERROR").empty());
        EXPECT_EQ(log.messages("ERROR").back(), c.message);
    }
}

// Besides texts and types this fixes that subdirs must be exactly "true": with "TRUE" the
// description lacks "and subdirectories".
TEST_F(FileActionsTest, ActionsDescribeThemselves)
{
    struct Case {
        std::string xml;
        std::wstring text;
        ManifestActionType type;
    };
    const Case cases[] = {
        {R"(<file action="add" nameFrom="a" nameTo="b/c" crc="1f"/>)", L"Add a to b/c", ADD},
        {R"(<file action="move" nameFrom="a" nameTo="b" subdirs="true"/>)", L"Move a to b", MOVE},
        {R"(<file action="remove" name="x"/>)", L"Remove x", REMOVE},
        {R"(<file action="remove" name="x" subdirs="true"/>)", L"Remove x and subdirectories", REMOVE},
        {R"(<file action="remove" name="x" subdirs="TRUE"/>)", L"Remove x", REMOVE},
        {R"(<file action="exec" name="setup"/>)", L"Execute setup", EXEC},
        {R"(<file action="symlink" name="l" target="t"/>)", L"Symlink named l pointing to t", SYMLINK},
        {R"(<file action="registerComponent" name="music" version="1.2.3"/>)",
         L"Register component music to version 1.2.3", REGISTER_COMPONENT},
        {R"(<file action="restart_system"/>)", L"Restart System", RESTART_SYSTEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::shared_ptr<ManifestAction> action = parse(c.xml);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->describe(), c.text);
        EXPECT_EQ(action->type(), c.type);
        EXPECT_EQ(action->weight(), 1.0f);
    }
}

// ---- add

TEST_F(FileActionsTest, AddReplacesTheInstalledFileAndChecksItsCrc)
{
    write(base / "data/config.bin", "old");
    write(work / "files/config.bin", "new content");
    // The backslash in nameFrom must work as a separator, since the file was written as
    // files/config.bin. The checksum belongs to the new content, not to the file being replaced.
    EXPECT_EQ(run(R"(<file action="add" nameFrom="files\config.bin" nameTo="data/config.bin" crc=")"
                  + crcText("new content") + R"("/>)"),
              0);
    EXPECT_EQ(test::readFile(base / "data/config.bin"), "new content");
    // The payload is moved out of the working directory, not copied.
    EXPECT_FALSE(fs::exists(work / "files/config.bin"));

    // Neither new nor new/dir exists in base, so the action has to create the parents of its
    // target.
    write(work / "deep.bin", "x");
    EXPECT_EQ(run(R"(<file action="add" nameFrom="deep.bin" nameTo="new/dir/deep.bin" crc=")" + crcText("x")
                  + R"("/>)"),
              0);
    EXPECT_EQ(test::readFile(base / "new/dir/deep.bin"), "x");
}

TEST_F(FileActionsTest, AddWithWrongCrcReportsACorruptedArchive)
{
    write(work / "a.bin", "content");
    EXPECT_THROW(run(R"(<file action="add" nameFrom="a.bin" nameTo="a.bin" crc="12345678"/>)"),
                 ManifestActionManifestCorruptedException);
    // The warning names the target below base, not the payload below work. Level names are padded
    // to five characters, hence the blank in "WARN " and "INFO ".
    EXPECT_THAT(log.messages("WARN "), Contains(">> file " + (base / "a.bin").string()
                                                + " check CRC wrong - archive was wrong ?"));
}

// The three names skipped here begin with "games" and end in ".xml", also below a directory. The
// crc "0" does not matter for them: the action returns 0, keeps the installed file and leaves the
// payload in work.
TEST_F(FileActionsTest, AddNeverBringsBackTheOldGamesFiles)
{
    for (const std::string name : {"games.xml", "gamesKelto.xml", "sub/games2.xml"}) {
        SCOPED_TRACE(name);
        write(base / name, "installed");
        write(work / name, "archive");
        EXPECT_EQ(run(R"(<file action="add" nameFrom=")" + name + R"(" nameTo=")" + name + R"(" crc="0"/>)"), 0);
        EXPECT_EQ(test::readFile(base / name), "installed");
        EXPECT_EQ(test::readFile(work / name), "archive");
    }
    // With a capital G the file is installed like any other, so this element needs the real
    // checksum.
    write(work / "Games.xml", "archive");
    EXPECT_EQ(run(R"(<file action="add" nameFrom="Games.xml" nameTo="Games.xml" crc=")" + crcText("archive")
                  + R"("/>)"),
              0)
        << "the check is case-sensitive";
    EXPECT_TRUE(fs::exists(base / "Games.xml"));
}

// The old file is removed before the source is looked for, so a failed add leaves neither the old
// nor a new file. The log names a.bin without the directory given in nameFrom.
TEST_F(FileActionsTest, AddWithoutItsSourceFailsAfterRemovingTheOldFile)
{
    write(base / "a.bin", "old");
    EXPECT_THROW(run(R"(<file action="add" nameFrom="dir/a.bin" nameTo="a.bin" crc="0"/>)"),
                 ManifestActionManifestCorruptedException);
    EXPECT_FALSE(fs::exists(base / "a.bin"));
    EXPECT_THAT(log.messages("ERROR"), Contains("Manifest corrupted : file a.bin not present in uncompressed files"));
}

TEST_F(FileActionsTest, AddOverAFileThatCannotBeRemovedReportsItLocked)
{
    write(base / "locked/a.bin", "old");
    write(base / "locked/probe", "");
    write(work / "a.bin", "new");
    // Deleting an entry requires write permission on its directory, not on the file, so the right
    // is taken from the directory.
    fs::permissions(base / "locked", fs::owner_read | fs::owner_exe);
    // Root removes files from read-only directories, but not immutable files.
    struct Immutable {
        fs::path file;
        bool set = false;
        // Runs when the test body ends, also after a skip or a failed assertion, and so before
        // TearDown, which could not delete the file while it is immutable. The flag is cleared
        // only if it was really set.
        ~Immutable()
        {
            if (set)
                std::system(("chattr -i '" + file.string() + "'").c_str());
        }
    } immutable{base / "locked/a.bin"};
    // If the probe can be deleted, the read-only directory does not stop this user and the
    // immutable flag has to protect a.bin instead. Where that cannot be set either, the situation
    // cannot be produced and the test is skipped.
    if (fs::remove(base / "locked/probe")) {
        immutable.set = std::system(("chattr +i '" + immutable.file.string() + "' 2>/dev/null").c_str()) == 0;
        if (!immutable.set)
            GTEST_SKIP() << "this user removes any file here (root without chattr)";
    }

    // A try block is used instead of EXPECT_THROW because the file carried by the exception is
    // checked too.
    try {
        run(R"(<file action="add" nameFrom="a.bin" nameTo="locked/a.bin" crc="0"/>)");
        FAIL() << "no exception";
    } catch (const ManifestActionFileLockedException& e) {
        EXPECT_EQ(e.file, (base / "locked/a.bin").wstring());
    }
    // The failed removal comes before any move, so both the payload and the installed file keep
    // their content.
    EXPECT_EQ(test::readFile(work / "a.bin"), "new");
    EXPECT_EQ(test::readFile(base / "locked/a.bin"), "old");
    EXPECT_THAT(log.messages("ERROR"), Contains(">> impossible d'acceder au fichier " + (base / "locked/a.bin").string()
                                                + ", il est protege ou lu par un autre process"));
}

// ---- move

TEST_F(FileActionsTest, MoveRenamesFilesAndDirectories)
{
    write(base / "a.txt", "a");
    write(base / "old/inner.txt", "i");
    write(base / "target.txt", "replaced");
    EXPECT_EQ(run(R"(<file action="move" nameFrom="a.txt" nameTo="target.txt"/>)"), 0);
    EXPECT_EQ(run(R"(<file action="rename" nameFrom="old" nameTo="new/place"/>)"), 0);
    // Comparing the whole tree also shows that a.txt and old are gone and that new/ was created as
    // the parent of the moved directory.
    EXPECT_EQ(tree(base), (std::set<std::string>{"target.txt", "new/", "new/place/", "new/place/inner.txt"}));
    EXPECT_EQ(test::readFile(base / "target.txt"), "a");
}

TEST_F(FileActionsTest, OnlyAnOptionalMoveAcceptsThatItWasAlreadyDone)
{
    write(base / "moved.txt", "m");
    // The source is missing but the target exists, which an optional move takes as work done
    // earlier: it returns 0 and only logs.
    EXPECT_EQ(run(R"(<file action="move" nameFrom="gone.txt" nameTo="moved.txt" optional="true"/>)"), 0);
    EXPECT_THAT(log.messages("INFO "), Contains("Not moving gone.txt to moved.txt : already moved"));

    // The same files without optional="true" are an error, even though the target is there.
    try {
        run(R"(<file action="move" nameFrom="gone.txt" nameTo="moved.txt"/>)");
        FAIL() << "no exception";
    } catch (const ManifestActionMissingFileException& e) {
        EXPECT_EQ(e.file, (base / "gone.txt").wstring());
    }
    EXPECT_EQ(log.messages("ERROR").back(),
              ">> On tente de renommer (non optionnel) un fichier qui n'existe pas : gone.txt");

    // optional does not cover the case where source and target are both missing.
    EXPECT_THROW(run(R"(<file action="move" nameFrom="gone.txt" nameTo="nowhere.txt" optional="true"/>)"),
                 ManifestActionMissingFileException);
    EXPECT_EQ(log.messages("ERROR").back(), ">> On tente de renommer (optionnel) un fichier qui n'existe pas : "
                                            "gone.txt, mais la dest n'existe pas non plus : nowhere.txt");
    EXPECT_EQ(test::readFile(base / "moved.txt"), "m");
}

TEST_F(FileActionsTest, MoveOntoADirectoryNeedsSubdirs)
{
    write(base / "from/new.txt", "n");
    write(base / "to/old.txt", "o");
    EXPECT_THROW(run(R"(<file action="move" nameFrom="from" nameTo="to"/>)"), ManifestActionManifestCorruptedException);
    EXPECT_EQ(log.messages("ERROR").back(), ">> On tente de bouger un repertoire vers un autre repertoire existant, "
                                            "mais sans specifier subdirs=true  "
                                                + (base / "from").string() + " => " + (base / "to").string());
    // The refused move must leave both directories exactly as they were.
    EXPECT_EQ(tree(base), (std::set<std::string>{"from/", "from/new.txt", "to/", "to/old.txt"}));

    EXPECT_EQ(run(R"(<file action="move" nameFrom="from" nameTo="to" subdirs="true"/>)"), 0);
    // subdirs="true" replaces the target directory and does not merge into it: to/old.txt is gone
    // and only the content of from remains.
    EXPECT_EQ(tree(base), (std::set<std::string>{"to/", "to/new.txt"}));
}

// subdirs="true" is given on purpose: if the link were treated as the directory it points to,
// keep.txt would be cleared away with the old target. Its survival shows that only the link was
// replaced.
TEST_F(FileActionsTest, MoveOntoALinkReplacesTheLinkOnly)
{
    write(outside / "keep.txt", "k");
    write(base / "from.txt", "f");
    fs::create_directory_symlink(outside, base / "to");
    EXPECT_EQ(run(R"(<file action="move" nameFrom="from.txt" nameTo="to" subdirs="true"/>)"), 0);
    EXPECT_EQ(test::readFile(base / "to"), "f");
    EXPECT_EQ(test::readFile(outside / "keep.txt"), "k");
}

// ---- remove

TEST_F(FileActionsTest, RemoveTakesWhatIsThereAndNeverFails)
{
    write(base / "a.txt", "a");
    write(base / "full/b.txt", "b");
    write(base / "tree/c/d.txt", "d");
    fs::create_directories(base / "empty");
    EXPECT_EQ(run(R"(<file action="remove" name="missing.txt"/>)"), 0);
    EXPECT_EQ(run(R"(<file action="remove" name="a.txt"/>)"), 0);
    EXPECT_EQ(run(R"(<file action="delete" name="empty"/>)"), 0);
    // A directory with content is kept unless subdirs="true" is given. This is logged as an error,
    // yet the action still returns 0, so the patch goes on.
    EXPECT_EQ(run(R"(<file action="remove" name="full"/>)"), 0);
    EXPECT_EQ(log.messages("ERROR").back(),
              ">> Tentative de suppression d'un repertoire non vide, mais parametre subdirs=true non specifie");
    EXPECT_EQ(run(R"(<file action="remove" name="tree" subdirs="true"/>)"), 0);
    EXPECT_EQ(tree(base), (std::set<std::string>{"full/", "full/b.txt"}));
}

// "*" becomes ".*" and "?" becomes ".{1}", exactly one character. Characters with a meaning in
// regular expressions are escaped, so "a.tmp" cannot match "axtmp" and a backslash stands for
// itself.
TEST_F(FileActionsTest, WildcardsBecomeWholePathExpressions)
{
    EXPECT_EQ(ManifestRemoveAction::globToRegex(L"*.tmp"), L".*\\.tmp");
    EXPECT_EQ(ManifestRemoveAction::globToRegex(L"a?b"), L"a.{1}b");
    EXPECT_EQ(ManifestRemoveAction::globToRegex(L"[x]{y}(z)\\+|^$"), L"\\[x\\]\\{y\\}\\(z\\)\\\\\\+\\|\\^\\$");
}

TEST_F(FileActionsTest, RemoveByPatternMatchesWholePathsWithoutEnteringMatches)
{
    // The names are chosen around the edges of a match: a.tmp.keep goes on after the pattern,
    // x12.log has one character too many for "x?", and old.tmp is a directory whose content would
    // match as well.
    for (const char* file : {"a.tmp", "a.tmp.keep", "sub/b.tmp", "sub/deep/c.tmp", "sub/d.txt", "old.tmp/inner.tmp",
                             "x1.log", "x12.log"})
        write(base / file, "x");
    write(outside / "secret.tmp", "s");
    fs::create_directory_symlink(outside, base / "linked");
    fs::create_directory_symlink(outside, base / "link.tmp");

    EXPECT_EQ(run(R"(<file action="remove" name="tmp*" regexp="true"/>)"), 0) << "no leading *: nothing matches";
    // The expression must cover the whole path, which has more in front of the file name, so even
    // the exact name of an existing file finds nothing without a leading "*".
    EXPECT_EQ(run(R"(<file action="remove" name="a.tmp" regexp="true"/>)"), 0);
    EXPECT_TRUE(fs::exists(base / "a.tmp"));

    EXPECT_EQ(run(R"(<file action="remove" name="*.tmp" regexp="true"/>)"), 0);
    // For x1.log the "?" takes the 1 and ".log" follows. For x12.log it takes the 1 as well, but
    // then 2 stands where the dot is required, so the file stays.
    EXPECT_EQ(run(R"(<file action="remove" name="*x?.log" regexp="true"/>)"), 0);
    EXPECT_EQ(tree(base), (std::set<std::string>{"a.tmp.keep", "sub/", "sub/deep/", "sub/d.txt", "old.tmp/",
                                                 "old.tmp/inner.tmp", "x12.log", "linked"}))
        << "the matching directory is not entered and, without subdirs, stays";
    EXPECT_EQ(test::readFile(outside / "secret.tmp"), "s") << "links are neither followed nor their targets removed";

    // With subdirs the matching directory is removed together with its content.
    EXPECT_EQ(run(R"(<file action="remove" name="*.tmp" regexp="true" subdirs="true"/>)"), 0);
    EXPECT_FALSE(fs::exists(base / "old.tmp"));
}

// ---- exec

TEST_F(FileActionsTest, ExecArgumentsExpandTheirTokens)
{
    struct Case {
        std::string argument;
        std::string expanded;
    };
    // The expected values show the rules: only the first working path token is replaced, and it is
    // replaced before the absolute path is made, so the nested token gives work/y. The absolute
    // path then takes the place of the whole argument, dropping "--file=" in front and "tail"
    // behind. Relative names end up below base, the current directory. A token that is never
    // closed stays as it is.
    const std::string working = work.string();
    const Case cases[] = {
        {"--plain", "--plain"},
        {"$$VTRTOKEN_PATCH_WORKING_PATH$/setup.ini", working + "/setup.ini"},
        {"-c=$$VTRTOKEN_PATCH_WORKING_PATH$/a;$$VTRTOKEN_PATCH_WORKING_PATH$/b",
         "-c=" + working + "/a;$$VTRTOKEN_PATCH_WORKING_PATH$/b"},
        {"--file=$$VTRTOKEN_MAKE_ABSOLUTE(data/x.bin)$", (base / "data/x.bin").string()},
        {"--file=$$VTRTOKEN_MAKE_ABSOLUTE(data/x.bin)$tail", (base / "data/x.bin").string()},
        {"$$VTRTOKEN_MAKE_ABSOLUTE($$VTRTOKEN_PATCH_WORKING_PATH$/y)$", working + "/y"},
        {"$$VTRTOKEN_MAKE_ABSOLUTE(unclosed", "$$VTRTOKEN_MAKE_ABSOLUTE(unclosed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(ManifestExecAction::expandArgument(c.argument, work.wstring()), c.expanded);
    }
}

TEST_F(FileActionsTest, ExecReadsItsArgumentsAndSkipsEmptyOnes)
{
    const auto action = std::dynamic_pointer_cast<ManifestExecAction>(
        parse(R"(<file action="exec" name="tool" blocking="true"><argument>one</argument><argument></argument>)"
              R"(<argument/><other>x</other><argument>two words</argument></file>)"));
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->blocking());
    EXPECT_EQ(action->arguments(), (std::vector<std::string>{"one", "two words"}));
    // All four argument elements are logged as found, the two empty ones without a value, while
    // the element named other is ignored. The list handed to the program holds two entries, and
    // "two words" remains one of them.
    EXPECT_EQ(log.messages("DEBUG"), (std::vector<std::string>{"Exec : argument found", "Argument value : one",
                                                               "Exec : argument found", "Exec : argument found",
                                                               "Exec : argument found",
                                                               "Argument value : two words"}));
}

// A program that does not exist, or an empty name, does not stop the patch: the action logs an
// error and returns 0.
TEST_F(FileActionsTest, ExecOfAMissingProgramOnlyLogs)
{
    EXPECT_EQ(run(R"(<file action="exec" name="nothing.exe"/>)"), 0);
    EXPECT_EQ(run(R"(<file action="exec" name=""/>)"), 0);
    EXPECT_EQ(log.messages("ERROR"), (std::vector<std::string>{">> Executable not found", ">> Executable not found"}));
}

// Programs are copies of the test child, signed by a key made for the test.
class ExecTest : public FileActionsTest {
protected:
    void SetUp() override
    {
        // The base SetUp empties root and creates base, so it has to run before anything is copied
        // there.
        FileActionsTest::SetUp();
        fs::create_directories(base / "bin");
        fs::copy_file(VANTOR_CHILD_PATH, program);
        // -W creates the key without a password, so neither this command nor the later signing
        // asks for one.
        shell("minisign -G -W -p " + (root / "key.pub").string() + " -s " + (root / "key.sec").string());
        const std::string text = test::readFile(root / "key.pub");
        // The public key file has a comment in its first line and the key in the second. The first
        // step cuts after the first line break, the next one before the following break.
        publicKey = text.substr(text.find('\n') + 1);
        publicKey = publicKey.substr(0, publicKey.find('\n'));
        overridePublisherKeyForTesting(publicKey);
    }

    // Returns void because ASSERT_EQ needs that. A failure leaves only this helper; the calling
    // function continues. Input comes from /dev/null so that a command asking a question cannot
    // block the test.
    static void shell(const std::string& command)
    {
        ASSERT_EQ(std::system((command + " </dev/null >/dev/null 2>&1").c_str()), 0) << command;
    }
    // Writes the signature to a file beside the program, replacing an earlier one. It covers the
    // content at this moment, so any later change to the program makes it invalid.
    void signProgram() { shell("minisign -S -s " + (root / "key.sec").string() + " -m " + program.string()); }

    // The exec element that makes the child write its arguments to out.
    std::string writeElement(bool blocking, const std::string& extra = "") const
    {
        // The backslash in the name checks separator handling for exec too. The child receives
        // "write" and the output path first; the arguments from extra follow and are the ones
        // expected in the file.
        return std::string(R"(<file action="exec" name="bin\tool" blocking=")") + (blocking ? "true" : "false")
            + R"("><argument>write</argument><argument>)" + out.string() + R"(</argument>)" + extra + "</file>";
    }

    fs::path program = base / "bin/tool";
    fs::path out = root / "out.bin";
    std::string publicKey;
};

TEST_F(ExecTest, BlockingExecWaitsForTheSignedProgram)
{
    signProgram();
    EXPECT_EQ(run(writeElement(true, "<argument>$$VTRTOKEN_PATCH_WORKING_PATH$/setup.ini</argument><argument/>"
                                     "<argument>a b</argument>")),
              0);
    ASSERT_TRUE(fs::exists(out)) << "the program ended before execute returned";
    // Each argument is followed by a zero byte, which makes their boundaries visible: "a b"
    // arrives as one argument, the token is expanded and the empty argument is left out.
    EXPECT_EQ(test::readFile(out), work.string() + "/setup.ini" + '\0' + "a b" + '\0');
    EXPECT_THAT(log.messages("DEBUG"), Contains(">> Process bloquant termine"));
}

TEST_F(ExecTest, NonBlockingExecGoesOnAtOnce)
{
    signProgram();
    EXPECT_EQ(run(writeElement(false)), 0);
    EXPECT_THAT(log.messages("DEBUG"), Contains(">> Creation d'un process non bloquant"));
    // execute may return before the child has written anything, so the file is awaited for up to
    // ten seconds.
    EXPECT_TRUE(test::waitFor([&] { return fs::exists(out); }, std::chrono::seconds(10)));
}

// A refused program is logged and skipped with result 0, not reported as an exception. The four
// cases each spoil one thing: no signature, changed content, no publisher key, and a signature
// made with another key.
TEST_F(ExecTest, ProgramsWithoutAValidSignatureAreNotRun)
{
    const std::string refused = ">> Executable " + program.string() + " refuse : sa signature n'est pas valide";
    EXPECT_EQ(run(writeElement(true)), 0) << "no signature";
    EXPECT_EQ(log.messages("ERROR").back(), refused);

    signProgram();
    // Rewriting the existing file keeps its permissions and the signature beside it, so only the
    // content no longer fits.
    write(program, test::readFile(program) + "tampered");
    EXPECT_EQ(run(writeElement(true)), 0) << "changed after signing";

    // Signing again makes the changed program valid, which leaves the missing publisher key as the
    // only reason for refusal.
    signProgram();
    overridePublisherKeyForTesting("");
    EXPECT_EQ(run(writeElement(true)), 0) << "no publisher key";

    shell("minisign -G -W -p " + (root / "other.pub").string() + " -s " + (root / "other.sec").string());
    shell("minisign -S -s " + (root / "other.sec").string() + " -m " + program.string());
    // The original key is put back, so the signature just made with the other key is checked
    // against a usable but different one.
    overridePublisherKeyForTesting(publicKey);
    EXPECT_EQ(run(writeElement(true)), 0) << "another key";

    // One identical message for each case, and below, no output file from any of the four runs.
    EXPECT_EQ(log.messages("ERROR"), std::vector<std::string>(4, refused));
    EXPECT_FALSE(fs::exists(out));
}

// ---- symlink

TEST_F(FileActionsTest, SymlinkIsCreatedOnceAndRecognisedAfterwards)
{
    fs::create_directories(base / "data/v2");
    EXPECT_EQ(run(R"(<file action="symlink" name="links/current" target="../data/v2"/>)"), 0);
    // The target is stored as written and is relative to the directory of the link: links plus
    // ../data/v2 leads to data/v2. The directory links did not exist and was created by the
    // action.
    EXPECT_EQ(fs::read_symlink(base / "links/current"), "../data/v2");
    EXPECT_THAT(log.messages("DEBUG"), Contains("Lien symbolique cree"));
    EXPECT_THAT(log.messages("DEBUG"), Contains("Mise a jour d'un symlink : [L=>T(A)] " + (base / "links/current").string()
                                                + " => ../data/v2 (" + (base / "data/v2").string() + ")"));

    // Repeating the element finds the link already correct, so a patch can run twice.
    EXPECT_EQ(run(R"(<file action="symlink" name="links/current" target="../data/v2"/>)"), 0);
    EXPECT_EQ(log.messages("DEBUG").back(), "Lien symbolique deja OK");
}

TEST_F(FileActionsTest, SymlinkReplacesWhateverStandsInItsPlace)
{
    fs::create_directories(base / "data/v1");
    write(base / "data/v2/file", "v2");
    write(base / "lib.so.2", "lib");
    fs::create_directory_symlink("data/v1", base / "wrong");
    write(base / "plain", "plain");
    write(base / "full/inner.txt", "i");
    fs::create_directories(base / "empty");
    fs::create_symlink("gone", base / "dangling");

    struct Case {
        std::string name;
        std::string target;
        std::string logged;
    };
    // An existing link, even a dangling one, counts as updated; a file or directory is cleared
    // away and the link counts as created. The directory full goes with its content, although the
    // element has no subdirs attribute.
    for (const Case& c : {Case{"wrong", "data/v2", "Lien symbolique mis a jour"},
                          Case{"dangling", "data/v2", "Lien symbolique mis a jour"},
                          Case{"plain", "lib.so.2", "Lien symbolique cree"},
                          Case{"full", "data/v2", "Lien symbolique cree"},
                          Case{"empty", "data/v2", "Lien symbolique cree"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(R"(<file action="symlink" name=")" + c.name + R"(" target=")" + c.target + R"("/>)"), 0);
        EXPECT_EQ(fs::read_symlink(base / c.name), c.target);
        EXPECT_EQ(log.messages("DEBUG").back(), c.logged);
    }
    EXPECT_TRUE(fs::exists(base / "data/v1")) << "the old link's target stays";
}

TEST_F(FileActionsTest, SymlinkToAMissingTargetFails)
{
    try {
        run(R"(<file action="symlink" name="l" target="nothing/../missing"/>)");
        FAIL() << "no exception";
    } catch (const ManifestActionSymlinkCreationException& e) {
        EXPECT_EQ(e.linkPath, (base / "l").wstring());
        // The target is normalized as text before it is used: "nothing/.." cancels out although
        // nothing does not exist, leaving "missing".
        EXPECT_EQ(e.targetPath, L"missing");
    }
    EXPECT_EQ(log.messages("ERROR").back(), "Creation d'un lien symbolique vers missing impossible : la cible n'existe pas");
    // symlink_status looks at the link itself; a plain exists would also report a dangling link as
    // absent and hide it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "l")));
}

TEST_F(FileActionsTest, SymlinkIsRefusedOnWindows)
{
    fs::create_directories(base / "data");
    VantorConfiguration::getInstance()->setProperty(L"OS_NAME", L"WINDOWS");
    EXPECT_THROW(run(R"(<file action="symlink" name="l" target="data"/>)"), ManifestActionManifestCorruptedException);
    EXPECT_EQ(log.messages("ERROR").back(), "Creation d'un lien symbolique sous Windows interdit");
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "l")));

    // Only the exact value "WINDOWS" forbids links, so the same element now creates one.
    VantorConfiguration::getInstance()->setProperty(L"OS_NAME", L"windows");
    EXPECT_EQ(run(R"(<file action="symlink" name="l" target="data"/>)"), 0) << "the comparison is exact";
}

// ---- register component, restart system

TEST_F(FileActionsTest, RegisterComponentAlwaysAsksForARestart)
{
    // The component name and version travel in the exception, so for this action throwing is the
    // regular outcome and not a failure.
    try {
        run(R"(<file action="registerComponent" name="music" version="2.5"/>)");
        FAIL() << "no exception";
    } catch (const ManifestActionSetComponentVersionThenRestartException& e) {
        EXPECT_EQ(e.componentName, L"music");
        EXPECT_EQ(e.componentVersion, Version(L"2.5"));
    }
    const auto action = std::dynamic_pointer_cast<ManifestRegisterComponentAction>(
        parse(R"(<file action="registerComponent" name="voices"/>)"));
    ASSERT_NE(action, nullptr);
    // A missing version does not make the factory refuse the element; it builds the action with an
    // empty version and notes that in the log. Executing it throws just the same.
    EXPECT_TRUE(action->version().isEmpty());
    EXPECT_EQ(log.messages("INFO ").back(),
              "No version for tag version in ManifestRegisterComponentAction Action. Assuming EMPTY");
    EXPECT_THROW(action->execute(context), ManifestActionSetComponentVersionThenRestartException);
}

TEST_F(FileActionsTest, RestartSystemOnlyAsksThePort)
{
    // Without an installer port the request is dropped and the result is still 0.
    EXPECT_EQ(run(R"(<file action="restart_system"/>)"), 0) << "nobody to ask";
    struct CountingPort : InstallerPort {
        bool registerComponent(const std::wstring&, const Version&) override { return false; }
        void requestSystemRestart() override { ++requests; }
        int requests = 0;
    } port;
    context.installer = &port;
    EXPECT_EQ(run(R"(<file action="restart_system"/>)"), 0);
    // The port is a local object while context belongs to the fixture, so the pointer is cleared
    // again. Of the three runs only the middle one had a port, hence one request.
    context.installer = nullptr;
    EXPECT_EQ(run(R"(<file action="restart_system"/>)"), 0);
    EXPECT_EQ(port.requests, 1);
}

// ---- names leading outside the installation

TEST_F(FileActionsTest, NamesLeadingOutsideAreRefusedBeforeAnythingIsTouched)
{
    write(outside / "victim", "v");
    write(outside / "dir/victim", "v");
    fs::create_directories(base / "data");
    write(base / "inside", "i");
    write(work / "payload", "p");
    // These links make names such as out/victim look as if they lay inside although they lead to
    // outside, so comparing the text of a path is not enough to refuse them.
    fs::create_directory_symlink(outside, base / "out");
    fs::create_directory_symlink(outside, work / "wout");
    const std::string victim = (outside / "victim").string();
    // The elements cover "..", absolute names, backslashes and links, for sources, targets and
    // programs alike. In "data/l" the target ".." leads to base itself, and this too is refused.
    const std::vector<std::string> elements = {
        R"(<file action="add" nameFrom="payload" nameTo="../outside/victim" crc="0"/>)",
        R"(<file action="add" nameFrom="payload" nameTo=")" + victim + R"(" crc="0"/>)",
        R"(<file action="add" nameFrom="payload" nameTo="out/victim" crc="0"/>)",
        R"(<file action="add" nameFrom="payload" nameTo="..\outside\victim" crc="0"/>)",
        R"(<file action="add" nameFrom="../game/inside" nameTo="copied" crc="0"/>)",
        R"(<file action="add" nameFrom="wout/victim" nameTo="copied" crc="0"/>)",
        R"(<file action="move" nameFrom="inside" nameTo="out/victim"/>)",
        R"(<file action="move" nameFrom="out/victim" nameTo="inside"/>)",
        R"(<file action="move" nameFrom=")" + victim + R"(" nameTo="stolen"/>)",
        R"(<file action="remove" name="../outside/victim"/>)",
        R"(<file action="remove" name="out/dir" subdirs="true"/>)",
        R"(<file action="remove" name=")" + victim + R"("/>)",
        R"(<file action="exec" name="../outside/victim"/>)",
        R"(<file action="exec" name="out/victim"/>)",
        R"(<file action="exec" name=")" + victim + R"("/>)",
        R"(<file action="symlink" name="l" target="../outside"/>)",
        R"(<file action="symlink" name="l" target=")" + outside.string() + R"("/>)",
        R"(<file action="symlink" name="l" target="out/dir"/>)",
        R"(<file action="symlink" name="data/l" target=".."/>)",
        R"(<file action="symlink" name="../outside/l" target="victim"/>)",
        R"(<file action="symlink" name="out/l" target="victim"/>)",
    };
    // The tree is taken from root, so outside and work are watched as well. As every element must
    // leave it unchanged, all of them can share one set of files.
    const std::set<std::string> before = tree(root);
    for (const std::string& element : elements) {
        SCOPED_TRACE(element);
        EXPECT_THROW(run(element), ManifestActionManifestCorruptedException);
        EXPECT_EQ(tree(root), before);
        // tree compares names only, so an overwritten victim would be noticed only by its content.
        EXPECT_EQ(test::readFile(outside / "victim"), "v");
    }
}

} // namespace
