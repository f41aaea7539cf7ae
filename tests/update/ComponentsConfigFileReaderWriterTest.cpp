/*
 * Checks how the component list is saved to and loaded from vantorComponents.xml, and how the
 * older games*.xml files are brought over into it. The sandbox is made the current directory
 * because the reader and writer use relative names. Lists are reduced to Entry tuples for
 * comparison, and LogSince narrows the log to the lines of one case. A save fills
 * vantorComponents.xml.tmp and then puts it in place of the real file, so the later tests kill,
 * obstruct, starve and race saves to show that a reader finds a complete old or new list.
 */
#include "update/ComponentsConfigFileReaderWriter.h"

#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"
#include "update/Component.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using Vantor::Component;
using Vantor::Version;
using Writer = Vantor::ComponentsConfigFileReaderWriter;
using SaveStep = Writer::SaveStep;
using Vantor::test::readFile;

namespace {

// name, version text and active flag, in UTF-8 so that failures read well.
using Entry = std::tuple<std::string, std::string, bool>;

// The flag decides how the component is saved: an active one with its version, an inactive one by
// name alone.
Component makeComponent(const std::wstring& name, const std::wstring& version, bool active)
{
    Component component(name, Version(version));
    component.setActive(active);
    return component;
}

// Keeps the order given, which the layout test depends on.
std::list<Component> makeList(const std::vector<std::tuple<std::wstring, std::wstring, bool>>& entries)
{
    std::list<Component> list;
    for (const auto& [name, version, active] : entries)
        list.push_back(makeComponent(name, version, active));
    return list;
}

// A list whose file runs to tens or hundreds of kilobytes; every fifth one inactive.
std::list<Component> manyComponents(const std::wstring& prefix, int count, const std::wstring& version)
{
    std::list<Component> list;
    // Indexes 0, 5, 10 and so on are inactive, so 2000 components give 1600 active ones. Both
    // groups of the file are filled, and a reader gets back only the larger one.
    for (int i = 0; i < count; ++i)
        list.push_back(makeComponent(prefix + std::to_wstring(i), version, i % 5 != 0));
    return list;
}

// Versions are compared in the form toString() gives, not as typed: "5" becomes "5.0". Names go
// through UTF-8 so that a failed comparison can be read.
std::vector<Entry> entries(const std::list<Component>& list)
{
    std::vector<Entry> result;
    for (const Component& component : list)
        result.emplace_back(Vantor::wideToUtf8(component.name()),
                            Vantor::wideToUtf8(component.currentVersion().toString()), component.isActive());
    return result;
}

// For lists whose order depends on how the file system lists a directory. It works on a copy, so
// the caller's list keeps its order.
std::vector<Entry> sorted(std::vector<Entry> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// What a reader gets back from a list: its active components, in order.
std::vector<Entry> activeEntries(const std::list<Component>& list)
{
    // Inactive components are saved without a version, and the reader passes over an element
    // without one, so they are dropped from the expectation here.
    std::vector<Entry> result;
    for (const Entry& entry : entries(list))
        if (std::get<2>(entry))
            result.push_back(entry);
    return result;
}

// The game's name becomes an element name, so it has to be valid as one; it must also equal the
// configured GAME_INTERNAL_NAME for the version to be found.
std::string oldFormatFile(const std::string& gameName, const std::string& version)
{
    return "<?xml version=\"1.0\" ?>\n<GamesConfigurations>\n    <" + gameName + ">\n        <version>" + version +
           "</version>\n    </" + gameName + ">\n</GamesConfigurations>\n";
}

// Runs body in a forked copy of this process; gives its exit code, or minus
// the signal that ended it.
int runInChild(const std::function<int()>& body)
{
    // The child is a copy of the whole test process, with the fixture inside it. It must leave
    // through _exit: returning would run the remaining tests twice and let the copied sandbox
    // delete the directory that the parent still uses.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Reported when the body throws. The bodies used here return 0, 1 or 2, so 120 cannot be
        // mistaken for one of their answers.
        int code = 120;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit gives 0 or more, a signal a negative number: a child ended by SIGKILL, which
    // is 9, gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// With the search starting at position 0, rfind can match only at the very beginning and does not
// scan the rest of the text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Each message begins with the prefix at the same place, and there are as many.
void expectMessagesStartWith(const std::vector<std::string>& messages, const std::vector<std::string>& prefixes)
{
    // The loop indexes both vectors, so unequal sizes must stop it. A fatal failure leaves only
    // this helper; the calling test goes on with its other checks.
    ASSERT_EQ(messages.size(), prefixes.size()) << ::testing::PrintToString(messages);
    for (size_t i = 0; i < prefixes.size(); ++i)
        EXPECT_TRUE(startsWith(messages[i], prefixes[i])) << messages[i] << "\ndoes not start with\n" << prefixes[i];
}

// The messages logged from its creation on, so that each case of a table
// looks at its own lines only.
class LogSince {
public:
    // Remembers how many messages each level has at this moment. The captured log only grows, so
    // whatever lies beyond that count is new.
    explicit LogSince(const Vantor::test::LogCapture& log) : log_(log)
    {
        // Level names are five characters wide, so "WARN " and "INFO " carry a trailing space.
        // Messages can be asked for only under these exact keys, because at() throws on others.
        for (const char* level : {"ERROR", "WARN ", "INFO ", "DEBUG"})
            counts_[level] = log.messages(level).size();
    }

    std::vector<std::string> messages(const std::string& level) const
    {
        const std::vector<std::string> all = log_.messages(level);
        // With three errors counted at creation and five now, the last two are returned.
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(counts_.at(level)), all.end());
    }

private:
    // Only a reference, so the capture has to outlive this object; in the tests it is a member of
    // the fixture.
    const Vantor::test::LogCapture& log_;
    std::map<std::string, size_t> counts_;
};

// Compares whole messages; for the beginning of one there is startsWith.
bool contains(const std::vector<std::string>& messages, const std::string& message)
{
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// The sandbox comes first, because the log and the paths lie in it. The members go in reverse
// order, so the process leaves the directory before it is deleted.
class ComponentsConfigFileTest : public ::testing::Test {
protected:
    // The observer is static and would otherwise outlive its test and be called during the saves
    // of the next one.
    void TearDown() override { Writer::setSaveStepObserver({}); }

    // Starts from an empty list, because reading adds to what a list already holds.
    std::vector<Entry> readBack()
    {
        std::list<Component> list;
        EXPECT_TRUE(Writer::readComponents(list));
        return entries(list);
    }

    // The bytes a save of the list produces, learnt by saving it (the file is
    // put back as it was afterwards).
    std::string textOf(const std::list<Component>& list)
    {
        // Whether the file existed is remembered apart from its content, since an empty file and
        // no file have to be restored differently.
        const bool existed = fs::exists(file);
        const std::string previous = existed ? readFile(file) : std::string();
        EXPECT_TRUE(Writer::writeComponents(list));
        const std::string text = readFile(file);
        if (existed)
            sandbox.writeFile(file.filename(), previous);
        else
            fs::remove(file);
        return text;
    }

    Vantor::test::TestSandbox sandbox;
    Vantor::test::LogCapture log{sandbox / "vantor.log"};
    Vantor::test::ScopedCurrentDirectory inSandbox{sandbox.path()};
    // Absolute paths to what the writer reaches through relative names, so checks do not depend on
    // the current directory.
    const fs::path file = sandbox / "vantorComponents.xml";
    // Next to the real file, so that replacing it is a rename within one directory.
    const fs::path temporary = sandbox / "vantorComponents.xml.tmp";
};

TEST_F(ComponentsConfigFileTest, WritesTheFixedLayoutWithActiveComponentsFirstInTheGivenOrder)
{
    // The part shared by the three expected texts, down to the comment that opens the active
    // group.
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!--Automatically Generated File. DO NOT MODIFY, OR WE'LL FREE ZEROZIVE !!!-->\n"
                               "<components>\n"
                               "    <!--Installed components-->\n";
    struct Case {
        const char* label;
        std::list<Component> list;
        std::string expected;
    };
    const Case cases[] = {
        {"mixed groups",
         makeList({{L"gamma", L"2.13.2636", true},
                   {L"beta", L"3.0", false},
                   {L"alpha", L"1.2.0.0", true},
                   {L"delta", L"", false},
                   {L"epsilon", L"empty", true}}),
         header + "    <component name=\"gamma\" version=\"2.13.2636\"/>\n"
                  "    <component name=\"alpha\" version=\"1.2\"/>\n"
                  "    <component name=\"epsilon\" version=\"0.0\"/>\n"
                  "    <!--Non Installed components-->\n"
                  "    <component name=\"beta\"/>\n"
                  "    <component name=\"delta\"/>\n"
                  "</components>\n"},
        {"no component", {}, header + "    <!--Non Installed components-->\n</components>\n"},
        {"text outside ASCII and markup characters",
         makeList({{L"caf\u00e9", L"1.2-b\u00eata", true}, {L"a<&>\"'b", L"1.0", false}}),
         header + "    <component name=\"caf\xC3\xA9\" version=\"1.2-b\xC3\xAAta\"/>\n"
                  "    <!--Non Installed components-->\n"
                  "    <component name=\"a&lt;&amp;&gt;&quot;&apos;b\"/>\n"
                  "</components>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Writer::writeComponents(c.list));
        EXPECT_EQ(readFile(file), c.expected);
        // A finished save leaves no temporary file behind.
        EXPECT_FALSE(fs::exists(temporary));
    }
    EXPECT_TRUE(log.messages("ERROR").empty());
}

TEST_F(ComponentsConfigFileTest, ActiveComponentsComeBackWithTheirNamesAndVersionsInactiveOnesDoNot)
{
    // Names are plain text to the reader and writer: markup characters, non-Latin letters, a
    // surrogate pair and something that looks like a path must come back unchanged. The last two
    // entries are inactive and must not come back.
    const std::list<Component> written = makeList({
        {L"base", L"2.13.2636", true},
        {L"caf\u00e9", L"1.2-b\u00eata", true},
        {L"\u65e5\u672c\u8a9e", L"4.0.1", true},
        {L"\xD83D\xDE00 pair", L"7.1", true},
        {L"a<&>\"' b", L"0.0", true},
        {L"../../outside", L"1.0", true},
        {L"sound", L"3.0", false},
        {L"voices", L"", false},
    });
    ASSERT_TRUE(Writer::writeComponents(written));

    // The list is not empty, to show that reading appends. The earlier entry stays in front, with
    // its inactive flag untouched.
    std::list<Component> read = makeList({{L"already listed", L"9.9", false}});
    ASSERT_TRUE(Writer::readComponents(read));
    std::vector<Entry> expected = {{"already listed", "9.9", false}};
    for (const Entry& entry : activeEntries(written))
        expected.push_back(entry);
    EXPECT_EQ(entries(read), expected);
    EXPECT_TRUE(log.messages("ERROR").empty());
}

TEST_F(ComponentsConfigFileTest, ReadingKeepsWhatItCanAndRefusesWhatIsNotAComponentsFile)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The errorPrefixes list must match the logged errors in number and order, so an element
    // skipped without a message is pinned down by an empty list.
    struct Case {
        const char* label;
        std::string content;
        bool result;
        std::vector<Entry> components;
        std::vector<std::string> errorPrefixes;
    };
    // An element without a name is logged and skipped, one without a version is skipped silently,
    // since that is how inactive components are saved, and neither spoils the rest of the file.
    // Reading fails as a whole only when the document cannot be parsed or its root is not
    // components.
    const Case cases[] = {
        {"second element without a name",
         declaration + "<components><component name=\"a\" version=\"1.0\"/><component version=\"2.0\"/>"
                       "<component name=\"c\" version=\"3.0\"/></components>",
         true,
         {{"a", "1.0", true}, {"c", "3.0", true}},
         {"Component found with no name attribute (name) "}},
        {"every element without a name is reported",
         "<components><component/><component version=\"1\"/></components>",
         true,
         {},
         {"Component found with no name attribute (name) ", "Component found with no name attribute (name) "}},
        {"name without a version",
         "<components><component name=\"a\"/><component name=\"b\" version=\"2\"/></components>",
         true,
         {{"b", "2.0", true}},
         {}},
        {"other elements are not components",
         "<components><!--c--><other name=\"x\" version=\"1\"/><component name=\"y\" version=\"5\"><x/></component>"
         "</components>",
         true,
         {{"y", "5.0", true}},
         {}},
        {"no component at all", "<components/>", true, {}, {}},
        {"entities and UTF-8 in attributes",
         "<components><component name=\"a&amp;b \xC3\xA9\" version=\"1.2-\xC3\xA9\"/></components>",
         true,
         {{"a&b \xC3\xA9", "1.2-\xC3\xA9", true}},
         {}},
        {"foreign root", "<GamesConfigurations><component name=\"a\" version=\"1\"/></GamesConfigurations>", false, {},
         {"Malformed XML : unknown root element (components expected)"}},
        {"cut short", declaration + "<components><component name=\"a\" version=\"1.0\"/>", false, {},
         {"Unable to load XML file vantorComponents.xml : "}},
        {"empty file", "", false, {}, {"Unable to load XML file vantorComponents.xml : "}},
        {"not XML", "\x01\xFFgarbage", false, {}, {"Unable to load XML file vantorComponents.xml : "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Created before the file is read, so earlier cases do not count.
        LogSince caseLog(log);
        sandbox.writeFile("vantorComponents.xml", c.content);
        std::list<Component> list;
        EXPECT_EQ(Writer::readComponents(list), c.result);
        // After a failed read the list is expected to be empty, although the foreign root and the
        // cut-off file both contain a well-formed component element.
        EXPECT_EQ(entries(list), c.components);
        const std::vector<std::string> errors = caseLog.messages("ERROR");
        expectMessagesStartWith(errors, c.errorPrefixes);
        const std::string described = "Unable to load XML file vantorComponents.xml : ";
        for (const std::string& error : errors) {
            // The prefix check above would accept a line that ends at the colon. The description
            // itself comes from the parser, so only its presence is tested.
            if (startsWith(error, described)) {
                EXPECT_GT(error.size(), described.size()) << "the parser's description follows";
            }
        }
    }
}

TEST_F(ComponentsConfigFileTest, AFileThatCannotBeOpenedIsReportedWithoutADescription)
{
    // The missing file has to come first, since the directory made in the second round stays in
    // place.
    for (const bool asDirectory : {false, true}) {
        SCOPED_TRACE(asDirectory ? "a directory in its place" : "missing");
        LogSince caseLog(log);
        if (asDirectory)
            fs::create_directory(file);
        std::list<Component> list;
        EXPECT_FALSE(Writer::readComponents(list));
        EXPECT_TRUE(list.empty());
        // The line ends without a colon and description: the parser had no content to complain
        // about, unlike in the corrupt cases above. Exact equality rules out an appended text.
        EXPECT_EQ(caseLog.messages("ERROR"), std::vector<std::string>{"Unable to load XML file vantorComponents.xml"});
    }
}

TEST_F(ComponentsConfigFileTest, OldFormatFileNamesNameTheirComponent)
{
    // Tells what is placed under the name before the question is asked.
    enum Kind { File, Directory, Missing };
    struct Case {
        std::wstring fileName;
        Kind kind;
        std::wstring component;
    };
    // A name counts only if it is games.xml, which means base, or games_ plus at least one
    // character plus .xml, in exactly this case. So games_a.b.xml gives a.b, while games_.xml,
    // Games_x.xml and games_x.xml.bak give nothing. The name must also belong to an existing file
    // that is not a directory.
    const Case cases[] = {
        {L"games.xml", File, L"base"},
        {L"games_base.xml", File, L"base"},
        {L"games_sound.xml", File, L"sound"},
        {L"games_x.xml", File, L"x"},
        {L"games_caf\u00e9.xml", File, L"caf\u00e9"},
        {L"games_.xml", File, L""},
        {L"games_a.b.xml", File, L"a.b"},
        {L"Games_x.xml", File, L""},
        {L"games_x.XML", File, L""},
        {L"games_x.xml.bak", File, L""},
        {L"my_games_x.xml", File, L""},
        {L"games.xml.tmp", File, L""},
        {L"games_dir.xml", Directory, L""},
        {L"games_gone.xml", Missing, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Vantor::wideToUtf8(c.fileName));
        // The content is valid, so an empty answer for one of these files is down to its name.
        if (c.kind == File)
            sandbox.writeFile(fs::path(c.fileName), oldFormatFile("kelto2", "1.0"));
        else if (c.kind == Directory)
            fs::create_directory(sandbox / fs::path(c.fileName));
        EXPECT_EQ(Writer::oldFormatComponentName(fs::path(c.fileName)), c.component);
        // Asked with the full path too: the directory part must not influence the answer.
        EXPECT_EQ(Writer::oldFormatComponentName(sandbox / fs::path(c.fileName)), c.component);
    }
    // A name that is not valid UTF-8 names no component, and does not throw.
    sandbox.writeFile(fs::path(std::string("games_\xFF.xml")), oldFormatFile("kelto2", "1.0"));
    // The byte FF cannot occur in UTF-8. Migration meets such names while going through a
    // directory, and an exception would cost it the remaining files.
    EXPECT_EQ(Writer::oldFormatComponentName(fs::path(std::string("games_\xFF.xml"))), L"");
}

TEST_F(ComponentsConfigFileTest, OldFormatVersionIsReadFromTheGameElement)
{
    // An empty error means that nothing may be logged; the version matters only where the result
    // is true.
    struct Case {
        const char* label;
        std::wstring gameName;
        std::optional<std::string> content;
        bool result;
        std::string version;
        std::string error;
    };
    // The version has to be the first thing inside its element. White space around it is trimmed,
    // so an indented 2.13.2636 is accepted, but blank text, or another element before the 2.3,
    // makes it invalid. A file that is not XML gives the same line as a missing one, without the
    // parser's description.
    const Case cases[] = {
        {"plain", L"kelto2", oldFormatFile("kelto2", "2.3"), true, "2.3", ""},
        {"indented text", L"kelto2",
         "<GamesConfigurations><kelto2><version>\n\t  2.13.2636\n  </version></kelto2></GamesConfigurations>", true,
         "2.13.2636", ""},
        {"other games beside it", L"kelto2",
         "<GamesConfigurations><other><version>9.0</version></other><kelto2><version>1.4</version></kelto2>"
         "</GamesConfigurations>",
         true, "1.4", ""},
        {"game name outside ASCII", L"k\u00e9lto", oldFormatFile("k\xC3\xA9lto", "3.1"), true, "3.1", ""},
        {"missing file", L"kelto2", std::nullopt, false, "", "Unable to load XML file games_x.xml"},
        {"not XML", L"kelto2", std::string("<GamesConfigurations>"), false, "", "Unable to load XML file games_x.xml"},
        {"no GamesConfigurations", L"kelto2", std::string("<Games><kelto2><version>1</version></kelto2></Games>"),
         false, "", "Malformed XML : no GamesConfigurations tag"},
        {"no game element", L"kelto2", oldFormatFile("kelto", "2.3"), false, "", "Malformed XML : no kelto2 tag"},
        {"no version element", L"kelto2",
         std::string("<GamesConfigurations><kelto2><versions>1</versions></kelto2></GamesConfigurations>"), false,
         "", "Malformed XML : no version tag in kelto2"},
        {"empty version", L"kelto2",
         std::string("<GamesConfigurations><kelto2><version/></kelto2></GamesConfigurations>"),
         false, "", "Not a valide version element in kelto2"},
        {"blank version", L"kelto2",
         std::string("<GamesConfigurations><kelto2><version>  </version></kelto2></GamesConfigurations>"), false, "",
         "Not a valide version element in kelto2"},
        {"version element before its text", L"kelto2",
         std::string("<GamesConfigurations><kelto2><version><v/>2.3</version></kelto2></GamesConfigurations>"),
         false, "", "Not a valide version element in kelto2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogSince caseLog(log);
        // The game element is looked up under this configured name, which is why the case with
        // kelto in the file and kelto2 here finds none.
        Vantor::VantorConfiguration::getInstance()->setProperty(L"GAME_INTERNAL_NAME", c.gameName);
        // The file of the case before would otherwise still be there for the missing-file case.
        fs::remove(sandbox / "games_x.xml");
        if (c.content)
            sandbox.writeFile("games_x.xml", *c.content);
        // A marker that none of the files contains. If reading fails, the caller's version must
        // still be 8.8 and not something half read.
        Version version(L"8.8");
        EXPECT_EQ(Writer::readOldFormatVersion("games_x.xml", version), c.result);
        EXPECT_EQ(Vantor::wideToUtf8(version.toString()), c.result ? c.version : "8.8");
        const std::vector<std::string> errors = caseLog.messages("ERROR");
        // Compared as a whole list, so a failure logs exactly one line and a success none.
        EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    }
}

TEST_F(ComponentsConfigFileTest, MigrationImportsTheOldFilesWritesTheNewOneAndOnlyThenDeletesThem)
{
    // Only these three are read successfully, and only what was read may be deleted.
    const std::vector<std::string> imported = {"games.xml", "games_base.xml", "games_caf\xC3\xA9.xml"};
    // This file and the next one both describe base, with 2.3 and 2.4, so the import has to settle
    // a conflict between two old files.
    sandbox.writeFile("games.xml", oldFormatFile("kelto2", "2.3"));
    sandbox.writeFile("games_base.xml", oldFormatFile("kelto2", "2.4"));
    sandbox.writeFile("games_caf\xC3\xA9.xml", oldFormatFile("kelto2", "1.1"));
    sandbox.writeFile("games_broken.xml", "<GamesConfigurations>");
    // The next three must be left alone: a name that is not UTF-8, a file in a subdirectory, which
    // is not searched, and a text file that merely mentions an old name.
    sandbox.writeFile("games_\xFF.xml", oldFormatFile("kelto2", "6.6"));
    sandbox.writeFile("sub/games_deep.xml", oldFormatFile("kelto2", "9.9"));
    sandbox.writeFile("notes.txt", "games_x.xml");

    std::list<Component> list;
    ASSERT_TRUE(Writer::migrateOldFormat(list));
    // Sorted, because the order of import follows the directory listing.
    const std::vector<Entry> expected = {{"base", "2.4", true}, {"caf\xC3\xA9", "1.1", true}};
    EXPECT_EQ(sorted(entries(list)), expected);
    // The result is on disk as well as in memory, which is what makes deleting the old files
    // acceptable.
    EXPECT_EQ(sorted(readBack()), expected);

    for (const std::string& name : imported)
        EXPECT_FALSE(fs::exists(sandbox / name)) << name;
    for (const char* name : {"games_broken.xml", "games_\xFF.xml", "sub/games_deep.xml", "notes.txt"})
        EXPECT_TRUE(fs::exists(sandbox / name)) << name;

    const std::vector<std::string> debug = log.messages("DEBUG");
    EXPECT_TRUE(contains(debug, "Component base found in file " + (sandbox / "games.xml").string()));
    EXPECT_TRUE(contains(debug, "Component base found in file " + (sandbox / "games_base.xml").string()));
    EXPECT_TRUE(contains(debug, "Component caf\xC3\xA9 found in file " + (sandbox / "games_caf\xC3\xA9.xml").string()));
    EXPECT_TRUE(contains(debug, "Component caf\xC3\xA9 found with version 1.1"));
    // Whichever of the two base files the directory lists first, 2.4 wins.
    const bool listedOlderFirst = contains(debug, "Component base found with version 2.3");
    EXPECT_TRUE(contains(debug, listedOlderFirst ? "Component already present with older version (previous : 2.3 "
                                                   "current : 2.4). Updating version to 2.4"
                                                 : "Component already present with newer version (previous : 2.4 "
                                                   "current : 2.3). Keeping version 2.4"))
        << ::testing::PrintToString(debug);
    // Exactly one error: the broken file is reported with its full path, and the files passed over
    // cause none.
    EXPECT_EQ(log.messages("ERROR"),
              std::vector<std::string>{"Unable to load XML file " + (sandbox / "games_broken.xml").string()});
}

TEST_F(ComponentsConfigFileTest, MigrationMergesWithTheListedVersionTheNewerOneWinning)
{
    // The old file always says 2.4; only the version already listed and its flag vary.
    struct Case {
        const char* label;
        std::wstring listedVersion;
        bool listedActive;
        Entry expected;
        std::string debug;
    };
    // Raising the version also activates the component, as the files for it are evidently
    // installed. Where the listed version is newer or equal, the entry stays as it is, an inactive
    // flag included. Versions are compared by value, so 2.4.0 equals 2.4.
    const Case cases[] = {
        {"listed newer", L"2.5", true, {"base", "2.5", true},
         "Component already present with newer version (previous : 2.5 current : 2.4). Keeping version 2.5"},
        {"listed newer and inactive stays inactive", L"2.5", false, {"base", "2.5", false},
         "Component already present with newer version (previous : 2.5 current : 2.4). Keeping version 2.5"},
        {"listed older is updated and activated", L"2.3", false, {"base", "2.4", true},
         "Component already present with older version (previous : 2.3 current : 2.4). Updating version to 2.4"},
        {"same version", L"2.4.0", false, {"base", "2.4", false}, "Component already present with same version (2.4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogSince caseLog(log);
        // Written again in each round, because a successful migration deletes it.
        sandbox.writeFile("games_base.xml", oldFormatFile("kelto2", "2.4"));
        std::list<Component> list = makeList({{L"base", c.listedVersion, c.listedActive}});
        ASSERT_TRUE(Writer::migrateOldFormat(list));
        EXPECT_EQ(entries(list), std::vector<Entry>{c.expected});
        const std::vector<std::string> debug = caseLog.messages("DEBUG");
        EXPECT_TRUE(contains(debug, c.debug)) << ::testing::PrintToString(debug);
        EXPECT_FALSE(fs::exists(sandbox / "games_base.xml")) << "a file that was read goes, whichever version won";
    }
}

TEST_F(ComponentsConfigFileTest, MigrationWithNothingUsableWritesNothing)
{
    for (const bool withBrokenFile : {false, true}) {
        SCOPED_TRACE(withBrokenFile ? "only an unreadable old file" : "no old file");
        // Well-formed XML with the game element but no version in it, so there is nothing to
        // import.
        if (withBrokenFile)
            sandbox.writeFile("games.xml", "<GamesConfigurations><kelto2/></GamesConfigurations>");
        std::list<Component> list;
        EXPECT_FALSE(Writer::migrateOldFormat(list));
        EXPECT_TRUE(list.empty());
        // An empty components file here would be read successfully at the next start and hide the
        // old files for good.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(fs::exists(sandbox / "games.xml"), withBrokenFile);
    }
}

TEST_F(ComponentsConfigFileTest, MigrationKeepsTheOldFilesWhenTheNewOneCannotBeWrittenAndRetriesNextTime)
{
    sandbox.writeFile("games.xml", oldFormatFile("kelto2", "2.3"));
    sandbox.writeFile("games_sound.xml", oldFormatFile("kelto2", "1.0"));
    // A directory with content stands where the new file belongs, and a rename cannot replace
    // that, so the save fails at its last step.
    fs::create_directories(file / "blocked");

    std::list<Component> list;
    // The call reports failure because nothing was saved, yet the list is filled and the program
    // can go on with it.
    EXPECT_FALSE(Writer::migrateOldFormat(list));
    const std::vector<Entry> expected = {{"base", "2.3", true}, {"sound", "1.0", true}};
    EXPECT_EQ(sorted(entries(list)), expected) << "what was read is kept in memory";
    EXPECT_TRUE(fs::exists(sandbox / "games.xml"));
    EXPECT_TRUE(fs::exists(sandbox / "games_sound.xml"));
    const std::vector<std::string> errors = log.messages("ERROR");
    expectMessagesStartWith(errors, {"Error while saving configFileName : unable to replace vantorComponents.xml : "});

    fs::remove_all(file);
    // A fresh list, as a new start of the program would have. The old files were kept, so the same
    // import succeeds now that the obstacle is gone.
    std::list<Component> nextStart;
    EXPECT_TRUE(Writer::migrateOldFormat(nextStart));
    EXPECT_EQ(sorted(entries(nextStart)), expected);
    EXPECT_EQ(sorted(readBack()), expected);
    EXPECT_FALSE(fs::exists(sandbox / "games.xml"));
    EXPECT_FALSE(fs::exists(sandbox / "games_sound.xml"));
}

TEST_F(ComponentsConfigFileTest, DeletingAnImportedLinkNeverTouchesWhatItPointsTo)
{
    // A second sandbox, so that the link leads out of the directory being migrated.
    Vantor::test::TestSandbox elsewhere;
    const fs::path outside = elsewhere.writeFile("games.xml", oldFormatFile("kelto2", "5.0"));
    fs::create_symlink(outside, sandbox / "games_linked.xml");

    std::list<Component> list;
    ASSERT_TRUE(Writer::migrateOldFormat(list));
    // The component is named after the link, linked, not after the file it points to.
    EXPECT_EQ(entries(list), (std::vector<Entry>{{"linked", "5.0", true}}));
    // Asking for the symlink status looks at the link itself instead of following it to the
    // target, which still exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox / "games_linked.xml")));
    EXPECT_EQ(readFile(outside), oldFormatFile("kelto2", "5.0"));
}

TEST_F(ComponentsConfigFileTest, StartUpReadsTheFileAndFallsBackToTheOldFormatWithItsLogLines)
{
    const std::string fallback = "Unable to load componentsConfiguration. Trying with older format";
    // The oldFilesRemain flag is true where the old files must be ignored. In the last case there
    // are none, so it has no effect there.
    struct Case {
        const char* label;
        std::optional<std::string> componentsFile;
        std::map<std::string, std::string> oldFiles;
        bool result;
        std::vector<Entry> components;
        std::vector<std::string> errorPrefixes;
        std::vector<std::string> warnings;
        std::vector<std::string> infos;
        bool oldFilesRemain;
    };
    const std::map<std::string, std::string> oldFiles = {{"games.xml", oldFormatFile("kelto2", "2.3")},
                                                         {"games_sound.xml", oldFormatFile("kelto2", "1.0")}};
    // The old files are consulted only when the new one gives no list. A readable file wins and
    // leaves them untouched; a missing, corrupt or foreign one logs its own error, then the
    // fallback line, then the number of components found. If neither source yields anything, a
    // warning follows and the load fails.
    const Case cases[] = {
        {"readable file", std::string("<components><component name=\"a\" version=\"1.0\"/></components>"), oldFiles,
         true, {{"a", "1.0", true}}, {}, {}, {}, true},
        {"missing file", std::nullopt, oldFiles, true, {{"base", "2.3", true}, {"sound", "1.0", true}},
         {"Unable to load XML file vantorComponents.xml", fallback}, {}, {"2 components found from old format"},
         false},
        {"corrupt file", std::string("<components>"), oldFiles, true, {{"base", "2.3", true}, {"sound", "1.0", true}},
         {"Unable to load XML file vantorComponents.xml : ", fallback}, {}, {"2 components found from old format"},
         false},
        {"foreign root", std::string("<other/>"), oldFiles, true, {{"base", "2.3", true}, {"sound", "1.0", true}},
         {"Malformed XML : unknown root element (components expected)", fallback}, {},
         {"2 components found from old format"}, false},
        {"nothing anywhere", std::nullopt, {}, false, {}, {"Unable to load XML file vantorComponents.xml", fallback},
         {"Unable to migrate from old format"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a directory of its own, since leftover files would change which source is
        // used. The log stays in the fixture's sandbox.
        Vantor::test::TestSandbox directory;
        Vantor::test::ScopedCurrentDirectory inDirectory(directory.path());
        LogSince caseLog(log);
        if (c.componentsFile)
            directory.writeFile("vantorComponents.xml", *c.componentsFile);
        for (const auto& [name, content] : c.oldFiles)
            directory.writeFile(name, content);

        std::list<Component> list;
        EXPECT_EQ(Writer::loadComponents(list), c.result);
        // Sorted, because the migrated components follow the directory order.
        EXPECT_EQ(sorted(entries(list)), c.components);
        expectMessagesStartWith(caseLog.messages("ERROR"), c.errorPrefixes);
        EXPECT_EQ(caseLog.messages("WARN "), c.warnings);
        EXPECT_EQ(caseLog.messages("INFO "), c.infos);
        for (const auto& [name, content] : c.oldFiles)
            EXPECT_EQ(fs::exists(directory / name), c.oldFilesRemain) << name;

        if (c.result) {
            // The next start finds the file, whichever way it was made.
            std::list<Component> nextStart;
            // After a migration the old files are gone, so this load succeeds only if the new file
            // was written.
            EXPECT_TRUE(Writer::loadComponents(nextStart));
            EXPECT_EQ(sorted(entries(nextStart)), c.components);
        }
    }
}

TEST_F(ComponentsConfigFileTest, AKillAtAnyStepOfASaveLeavesTheOldOrTheNewCompleteFile)
{
    // Different names and versions in the two lists, so content from one cannot pass for the
    // other.
    const std::list<Component> before = manyComponents(L"before", 2000, L"1.0");
    const std::list<Component> after = manyComponents(L"after", 2000, L"2.0");
    // Learnt before the kills start, to compare with what a child leaves on disk.
    const std::string newText = textOf(after);

    struct Case {
        SaveStep step;
        bool replaced;
        // What the kill left of the temporary file: nothing when the file had
        // already been replaced.
        std::optional<size_t> temporarySize;
    };
    // Before the rename the old file must still stand, with the temporary one at zero, half or
    // full length. After it the new file is complete and the temporary name is gone.
    const Case cases[] = {
        {SaveStep::TemporaryCreated, false, 0},
        {SaveStep::TemporaryHalfWritten, false, newText.size() / 2},
        {SaveStep::TemporaryWritten, false, newText.size()},
        {SaveStep::FileReplaced, true, std::nullopt},
    };
    // The first save of an installation has no previous file to fall back
    // on: until the rename there must simply be none.
    for (const bool firstSave : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(c.step)
                                              << (firstSave ? ", first save" : ""));
            // Removes what the previous round saved, so a first save really starts without a file.
            fs::remove(file);
            if (!firstSave) {
                ASSERT_TRUE(Writer::writeComponents(before));
            }
            const std::string oldText = firstSave ? std::string() : readFile(file);

            const int ended = runInChild([&] {
                // Set inside the child, so it changes only the child's copy and the parent's later
                // saves run undisturbed.
                Writer::setSaveStepObserver([&](SaveStep step) {
                    // SIGKILL cannot be caught, so no destructor or clean-up of the writer gets to
                    // run, much as in a power cut as far as the program is concerned.
                    if (step == c.step)
                        ::raise(SIGKILL);
                });
                Writer::writeComponents(after);
                // Reached only if the step never came; the parent then sees 0 instead of the
                // signal and stops.
                return 0;
            });
            ASSERT_EQ(ended, -SIGKILL) << "the save never reached the step";

            if (firstSave && !c.replaced) {
                EXPECT_FALSE(fs::exists(file));
            } else {
                EXPECT_EQ(readFile(file), c.replaced ? newText : oldText);
                // The bytes have been compared already; this shows that the reader also accepts
                // them, with the temporary file lying beside them.
                EXPECT_EQ(readBack(), activeEntries(c.replaced ? after : before));
            }
            if (c.temporarySize) {
                ASSERT_TRUE(fs::exists(temporary));
                // The size proves that the kill really hit at the intended moment and not merely
                // before the rename.
                EXPECT_EQ(fs::file_size(temporary), *c.temporarySize);
            } else {
                EXPECT_FALSE(fs::exists(temporary));
            }

            // The next save goes through and clears what the kill left.
            const std::list<Component> next = makeList({{L"next", L"3.0", true}});
            ASSERT_TRUE(Writer::writeComponents(next));
            EXPECT_EQ(readBack(), activeEntries(next));
            EXPECT_FALSE(fs::exists(temporary));
        }
    }
}

TEST_F(ComponentsConfigFileTest, ALeftoverTemporaryFileIsIgnoredAndReplacedNeverWrittenThrough)
{
    const std::list<Component> saved = makeList({{L"saved", L"1.0", true}});
    const std::list<Component> next = makeList({{L"next", L"2.0", true}});
    Vantor::test::TestSandbox elsewhere;
    // Stands for a user's file that a careless write through the link would destroy.
    const fs::path outside = elsewhere.writeFile("precious.txt", "not to be overwritten");

    struct Case {
        const char* label;
        std::function<void()> leaveBehind;
    };
    // In the first case the argument is worked out before the leftover is written. That order
    // matters, because textOf() performs a complete save of its own, which clears the temporary
    // name.
    const Case cases[] = {
        {"a cut-off save", [&] { sandbox.writeFile(temporary.filename(), textOf(next).substr(0, 60)); }},
        {"a link to a file elsewhere", [&] { fs::create_symlink(outside, temporary); }},
        {"an empty directory", [&] { fs::create_directory(temporary); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Writer::writeComponents(saved));
        c.leaveBehind();
        // Reading never looks at the temporary file, whatever it is.
        EXPECT_EQ(readBack(), activeEntries(saved));

        ASSERT_TRUE(Writer::writeComponents(next));
        EXPECT_EQ(readBack(), activeEntries(next));
        // Looks at the name itself, so a surviving link would be noticed even if its target were
        // gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        EXPECT_EQ(readFile(outside), "not to be overwritten");
    }
    EXPECT_TRUE(log.messages("ERROR").empty());
}

TEST_F(ComponentsConfigFileTest, ASaveThatCannotCompleteReportsItAndKeepsThePreviousFile)
{
    const std::list<Component> previous = makeList({{L"previous", L"1.0", true}});
    const std::list<Component> attempted = makeList({{L"attempted", L"2.0", true}});
    // The previousFile flag is false where the obstacle takes the place of the file itself, since
    // there is then no earlier content to preserve.
    struct Case {
        const char* label;
        std::function<void()> obstruct;
        bool previousFile;
        std::string errorPrefix;
    };
    // The two cases fail at different ends of a save: in the first the temporary file is written
    // but cannot be renamed, in the second it cannot even be created. An empty directory under the
    // temporary name is cleared away; one with content is not.
    const Case cases[] = {
        {"a directory where the file goes", [&] { fs::create_directories(file / "content"); }, false,
         "Error while saving configFileName : unable to replace vantorComponents.xml : "},
        {"a directory with content where the temporary file goes",
         [&] { fs::create_directories(temporary / "content"); }, true,
         "Error while saving configFileName : unable to create vantorComponents.xml.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogSince caseLog(log);
        // Clears the obstacle of the case before, which may be a directory with content.
        fs::remove_all(file);
        fs::remove_all(temporary);
        if (c.previousFile) {
            ASSERT_TRUE(Writer::writeComponents(previous));
        }
        const std::string before = c.previousFile ? readFile(file) : std::string();
        c.obstruct();

        EXPECT_FALSE(Writer::writeComponents(attempted));
        expectMessagesStartWith(caseLog.messages("ERROR"), {c.errorPrefix});
        if (c.previousFile) {
            EXPECT_EQ(readFile(file), before);
            EXPECT_EQ(readBack(), activeEntries(previous));
        } else {
            EXPECT_TRUE(fs::is_directory(file));
        }
        // Asks for a regular file, because in the second case the obstructing directory is still
        // there. What must not remain is a written temporary file.
        EXPECT_FALSE(fs::is_regular_file(temporary));
    }
}

TEST_F(ComponentsConfigFileTest, AFullDiskFailsTheSaveAndKeepsThePreviousFile)
{
    const std::list<Component> previous = makeList({{L"previous", L"1.0", true}});
    ASSERT_TRUE(Writer::writeComponents(previous));
    const std::string before = readFile(file);
    // 16000 active entries of over 40 bytes each make more than 640000 bytes, far beyond the 65536
    // that the limit below adds to the size of the log.
    const std::list<Component> large = manyComponents(L"large", 20000, L"2.0");

    // The file size limit stands in for a full disk: writes past it fail the
    // way writes on a full volume do. It leaves room for the log line.
    const rlim_t limit = static_cast<rlim_t>(fs::file_size(log.file())) + 64 * 1024;
    // Done in a child because the hard limit is lowered as well, which an ordinary process cannot
    // undo; the tests that follow would have to live with it.
    const int ended = runInChild([&] {
        // By default this signal ends the process at the first write past the limit. Ignored, it
        // lets the write return an error, which is what the writer has to deal with.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
            return 2;
        // The codes are turned round: a failed save is the expected outcome and gives 0.
        return Writer::writeComponents(large) ? 1 : 0;
    });
    ASSERT_EQ(ended, 0) << "1: the save claimed success; 2: no limit could be set";

    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(readBack(), activeEntries(previous));
    EXPECT_FALSE(fs::exists(temporary)) << "the partial temporary file is removed";
    // The child logs to the same file, so the parent can read its message here.
    expectMessagesStartWith(log.messages("ERROR"),
                            {"Error while saving configFileName : unable to write vantorComponents.xml.tmp : "});
}

TEST_F(ComponentsConfigFileTest, ConcurrentSavesAndLoadsNeverSeeAMixedFile)
{
    // The two lists share no name, so a file mixed from both saves matches neither.
    const std::list<Component> one = manyComponents(L"one", 300, L"1.0");
    const std::list<Component> two = manyComponents(L"two", 300, L"2.0");
    // Saved before the threads start, so even the first read finds a complete file.
    ASSERT_TRUE(Writer::writeComponents(one));
    const std::vector<Entry> oneEntries = activeEntries(one);
    const std::vector<Entry> twoEntries = activeEntries(two);

    // The threads only count; the checks come after the joins, when the numbers are final.
    std::atomic<int> failedSaves{0};
    std::atomic<int> badReads{0};
    auto saveRepeatedly = [&](const std::list<Component>& list) {
        for (int i = 0; i < 40; ++i)
            if (!Writer::writeComponents(list))
                ++failedSaves;
    };
    // std::thread copies its arguments, so cref passes the list by reference. Both lists outlive
    // the threads, which are joined in this test.
    std::thread writerOne(saveRepeatedly, std::cref(one));
    std::thread writerTwo(saveRepeatedly, std::cref(two));
    std::thread reader([&] {
        for (int i = 0; i < 80; ++i) {
            std::list<Component> list;
            const bool read = Writer::readComponents(list);
            const std::vector<Entry> got = entries(list);
            // A read counts as bad if it fails or if its entries are not exactly one of the two
            // lists, which also catches a file cut short.
            if (!read || (got != oneEntries && got != twoEntries))
                ++badReads;
        }
    });
    writerOne.join();
    writerTwo.join();
    reader.join();

    EXPECT_EQ(failedSaves.load(), 0);
    EXPECT_EQ(badReads.load(), 0);
    const std::vector<Entry> last = readBack();
    // Either writer may come last, so both outcomes are right.
    EXPECT_TRUE(last == oneEntries || last == twoEntries);
    // Both writers use the same temporary name, and once they are done neither may have left it
    // behind.
    EXPECT_FALSE(fs::exists(temporary));
}

} // namespace
