// Bad input is refused with one line on standard error and exit status 2,
// and nothing is written: neither a new output tree nor a change to an
// existing one.
#include "PublishTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <functional>

namespace fs = boost::filesystem;
using namespace Vantor::test;

namespace {

// One refused input. The test first publishes the good tree, then calls spoil once and uses the
// returned words for two runs, so spoil may create files in the sandbox but has to leave
// everything else valid.
struct BadInput {
    const char* label;
    // Spoils a good release tree or adds arguments; returns the extra arguments.
    std::function<std::vector<std::string>(ReleaseTree&, TestSandbox&)> spoil;
    const char* message; // a part of the error line
    // Rows leave this out where the error names no line, as with a bad option or a missing project
    // file; the start of the error is then not compared.
    int line = 0; // when not 0: the line of project.xml the error names
};

// --expires-days with these words, signed with a key that is never read:
// the days are refused before the key is opened.
std::function<std::vector<std::string>(ReleaseTree&, TestSandbox&)> expiry(const std::vector<std::string>& words)
{
    // The words are captured by value because the table calls this function long after the
    // parameter has gone.
    return [words](ReleaseTree&, TestSandbox& s) {
        // The file holds no usable key. If it were read before the days were checked, the error
        // would speak of the key and the row would fail.
        std::vector<std::string> arguments = {"--sign-key", s.writeFile("unread.key", "never read\n").string()};
        arguments.insert(arguments.end(), words.begin(), words.end());
        return arguments;
    };
}

// --expires-days with these words and a real key.
std::function<std::vector<std::string>(ReleaseTree&, TestSandbox&)> expiryWithKey(const std::vector<std::string>& words)
{
    // With a usable key the expiry is all that is left to refuse. From timestamp 0,
    // 106751991167300 days of 86400 seconds are 9223372036854720000, just below the 64-bit limit
    // of 9223372036854775807; one more day gives 9223372036854806400, which is beyond it. A number
    // too long for 64 bits must get the same message, not the one for text that is no number.
    return [words](ReleaseTree&, TestSandbox& s) {
        std::vector<std::string> arguments = {"--sign-key", MinisignKey::generate(s / "keys").secretKeyFile.string()};
        arguments.insert(arguments.end(), words.begin(), words.end());
        return arguments;
    };
}

// Line 1 of project.xml is the XML declaration, line 2 <project>, line 3
// these, and the components a case adds come on line 4.
const std::string kBase = "<component name=\"base\" optional=\"false\"/>";
// It starts with 1.1, so the good tree has no directory extra/1.0, and one that appears there is
// an error.
const std::string kExtra = "<component name=\"extra\" optional=\"true\" condition=\"lang=='fr'\" since=\"1.1\"/>";
// These strings must stay above the table: objects at namespace scope in one file are initialised
// in order, and some rows join them into their text while the table is being built.
const std::string kComponents = kBase + kExtra;
const std::string kVersions = "1.0 1.1 1.2";

// For rows that change only the tree. The lambdas there name no return type, and a plain return {}
// would give the compiler nothing to deduce it from.
std::vector<std::string> none() { return {}; }

// A project whose components are kBase and this one, on line 3.
std::function<std::vector<std::string>(ReleaseTree&, TestSandbox&)> withComponent(const std::string& component)
{
    return [component](ReleaseTree& r, TestSandbox&) {
        r.writeProject(kVersions, kBase + component);
        return none();
    };
}

// project.xml holding exactly text.
std::function<std::vector<std::string>(ReleaseTree&, TestSandbox&)> projectText(const std::string& text)
{
    return [text](ReleaseTree&, TestSandbox& s) {
        s.writeFile("releases/project.xml", text);
        return none();
    };
}

// Each row spoils one thing, because the publisher reports a single line: a second mistake in the
// same row could hide the one that is meant. Rows about the same mistake in different forms, such
// as the expiry ones, pin down that the message repeats the user's own words.
const std::vector<BadInput> kBadInputs = {
    {"no project file", [](ReleaseTree& r, TestSandbox&) { fs::remove(r.root() / "project.xml"); return none(); },
     "no project file"},
    {"project file not XML", projectText("<project game="), "cannot read", 1},
    {"version missing after a component's start",
     [](ReleaseTree& r, TestSandbox&) { fs::remove_all(r.root() / "extra" / "1.2"); return none(); },
     "release of component extra for version 1.2 is missing: create the directory", 3},
    {"versions out of order",
     [](ReleaseTree& r, TestSandbox&) { r.writeProject("1.0 1.2 1.1", kComponents); return none(); },
     "increasing order", 2},
    {"version listed twice",
     [](ReleaseTree& r, TestSandbox&) { r.writeProject("1.0 1.1 1.1.0 1.2", kComponents); return none(); },
     "listed twice", 2},
    {"not a version", [](ReleaseTree& r, TestSandbox&) { r.writeProject("1.0 1.1 latest", kComponents); return none(); },
     "not a version", 2},
    {"unknown option", [](ReleaseTree&, TestSandbox&) { return std::vector<std::string>{"--fast"}; }, "unknown option"},
    {"link leading outside the releases",
     [](ReleaseTree& r, TestSandbox& s) {
         // The target exists, so the link can be followed. It is refused for where it leads, not
         // for being broken.
         s.writeFile("outside.txt", "secret");
         fs::create_symlink(s / "outside.txt", r.root() / "base" / "1.1" / "link.txt");
         return none();
     },
     "outside the release directory"},
    {"name with a backslash",
     [](ReleaseTree& r, TestSandbox&) { r.write("base", "1.1", "data\\file.txt", "x"); return none(); },
     "backslash"},
    {"deprecated version not listed",
     [](ReleaseTree&, TestSandbox&) { return std::vector<std::string>{"--deprecated", "1.5"}; },
     "not one of the project's versions"},
    {"newest version deprecated",
     [](ReleaseTree&, TestSandbox&) { return std::vector<std::string>{"--deprecated", "1.2"}; }, "newest version"},
    {"sign key that is not a key",
     [](ReleaseTree&, TestSandbox& s) {
         // This file can be read but does not hold a key, while the next row names a file that is
         // not there; the two have messages of their own.
         return std::vector<std::string>{"--sign-key", s.writeFile("bad.key", "not a key\n").string()};
     },
     "not a minisign secret key"},
    {"missing sign key",
     [](ReleaseTree&, TestSandbox& s) { return std::vector<std::string>{"--sign-key", (s / "none.key").string()}; },
     "cannot read the sign key"},
    {"updater without key",
     [](ReleaseTree&, TestSandbox& s) {
         // The file has the required name and a version is given, so the sign key is the only
         // thing missing.
         return std::vector<std::string>{"--updater", s.writeFile("Vantor", "program").string(), "--updater-version",
                                         "2.14"};
     },
     "needs --sign-key"},
    {"updater build under another name",
     [](ReleaseTree&, TestSandbox& s) {
         // A version and a key are given, which leaves the file name as the mistake. The key file
         // is again unusable text, so the name has to be refused before the key is read.
         return std::vector<std::string>{"--updater", s.writeFile("build/vantor-2.14", "program").string(),
                                         "--updater-version", "2.14", "--sign-key",
                                         s.writeFile("unread.key", "never read\n").string()};
     },
     "must be named Vantor"},
    {"expiry of no days", expiry({"--expires-days", "0"}),
     "--expires-days must be a whole number of days from 1 on, not \"0\""},
    {"negative expiry", expiry({"--expires-days", "-7"}),
     "--expires-days must be a whole number of days from 1 on, not \"-7\""},
    {"expiry with a unit", expiry({"--expires-days", "7d"}),
     "--expires-days must be a whole number of days from 1 on, not \"7d\""},
    {"empty expiry", expiry({"--expires-days="}), "--expires-days must be a whole number of days from 1 on, not \"\""},
    {"expiry without key", [](ReleaseTree&, TestSandbox&) { return std::vector<std::string>{"--expires-days", "7"}; },
     "--expires-days needs --sign-key"},
    // The last day a 64-bit time holds from the epoch is 106751991167300.
    {"expiry a day beyond any time", expiryWithKey({"--timestamp", "0", "--expires-days", "106751991167301"}),
     "--expires-days puts the expiry beyond the latest time a signature can name"},
    {"expiry too long for a number", expiryWithKey({"--expires-days", "99999999999999999999999"}),
     "--expires-days puts the expiry beyond the latest time a signature can name"},
    {"bad component name",
     [](ReleaseTree& r, TestSandbox&) {
         // As a directory name this would lead out of the release directory, so it has to be
         // refused as a name.
         r.writeProject("1.0 1.1 1.2", "<component name=\"../base\" optional=\"false\"/>");
         return none();
     },
     "component name", 3},

    // Names the publisher does not read: the one most likely meant, or all.
    {"misspelt element", withComponent(kExtra + "\n<compnent name=\"more\"/>"),
     "unknown element <compnent> in <project>: write <component>", 4},
    {"misspelt element in a component",
     withComponent("\n<component name=\"extra\" since=\"1.1\"><nmae lang=\"en\">Extra</nmae></component>"),
     "unknown element <nmae> in <component>: write <name>", 4},
    {"element inside a name",
     withComponent("\n<component name=\"extra\" since=\"1.1\">\n<name lang=\"en\">Extra <b>pack</b></name>\n"
                   "</component>"),
     "unknown element <b> in <name>: a <name> holds only its text", 5},
    {"element after the project", projectText("<project game=\"kelto2\" versions=\"1.0 1.1 1.2\">" + kComponents +
                                              "</project>\n<component name=\"more\"/>\n"),
     "element <component> follows </project>: move it inside <project> or remove it", 2},
    {"text in a component", withComponent("\n<component name=\"extra\" since=\"1.1\">Extra pack</component>"),
     "text \"Extra pack\" in <component> means nothing there: remove it, or put it in a <name>", 4},
    {"misspelt project attribute",
     projectText("<project game=\"kelto2\"\n         verions=\"1.0 1.1 1.2\">" + kComponents + "</project>\n"),
     "unknown attribute verions= of <project>: write versions=", 2},
    {"misspelt component attribute", withComponent("\n<component name=\"extra\" optinal=\"true\" since=\"1.1\"/>"),
     "unknown attribute optinal= of <component>: write optional=", 4},
    {"unrelated component attribute", withComponent("\n<component name=\"extra\" colour=\"red\" since=\"1.1\"/>"),
     "unknown attribute colour= of <component>: write one of name=, optional=, condition=, since=", 4},

    // Conditions: one comparison of lang with a code Vantor gives it.
    {"condition on another variable",
     withComponent("\n<component name=\"extra\" condition=\"language=='fr'\" since=\"1.1\"/>"),
     "component extra: condition \"language=='fr'\" tests language, a variable Vantor does not set: write lang", 4},
    {"condition on a country code",
     withComponent("\n<component name=\"extra\" condition=\"lang=='jp'\" since=\"1.1\"/>"),
     "condition \"lang=='jp'\": \"jp\" is not a language code Vantor knows: write ja", 4},
    {"condition on an unknown language",
     withComponent("\n<component name=\"extra\" condition=\"lang!=xx\" since=\"1.1\"/>"),
     "\"xx\" is not a language code Vantor knows: write one of en, fr, es, de, it, pt, ja, nl, ru", 4},
    {"compound condition",
     withComponent("\n<component name=\"extra\" condition=\"lang=='fr' || lang=='de'\" since=\"1.1\"/>"),
     "is not one comparison of lang with a language code: write it like lang=='fr'", 4},
    {"negated condition", withComponent("\n<component name=\"extra\" condition=\"!lang=='fr'\" since=\"1.1\"/>"),
     "starts with '!', which makes it hold for no language: write lang!='fr'", 4},
    {"condition without operator",
     withComponent("\n<component name=\"extra\" condition=\"lang 'fr'\" since=\"1.1\"/>"),
     "has no comparison operator: write lang=='fr'", 4},
    {"name in an unknown language",
     withComponent("\n<component name=\"extra\" since=\"1.1\"><name lang=\"english\">Extra</name></component>"),
     "name lang=\"english\" is not a language code Vantor knows: write one of en, fr,", 4},

    // Release directories the project does not describe.
    {"directory of no component",
     [](ReleaseTree& r, TestSandbox&) { r.write("extras", "1.2", "extra.txt", "misplaced"); return none(); },
     "/releases/extras belongs to no component: add <component name=\"extras\"> or remove the directory", 2},
    {"version directory not listed",
     [](ReleaseTree& r, TestSandbox&) { r.write("base", "1.3", "data/file.txt", "unlisted"); return none(); },
     "/releases/base/1.3 is not one of the project's versions (1.0, 1.1, 1.2): add 1.3 to versions or remove the "
     "directory", 2},
    {"version directory before the component's start",
     [](ReleaseTree& r, TestSandbox&) { r.write("extra", "1.0", "extra.txt", "early"); return none(); },
     "/releases/extra/1.0 comes before component extra's since=\"1.1\": write since=\"1.0\" or remove the directory",
     3},
    {"late component without since",
     withComponent("<component name=\"extra\" optional=\"true\" condition=\"lang=='fr'\"/>"),
     "component extra has no directory for its first version 1.0: write since=\"1.1\" if it starts with 1.1, or "
     "create the directory ", 3},
    {"since that is not a version", withComponent("<component name=\"extra\" since=\"2.0\"/>"),
     "since=\"2.0\" is not one of the project's versions: write one of 1.0, 1.1, 1.2", 3},

    // Syntax errors: the line tinyxml2 reports, in words.
    {"empty project file", projectText(""), "cannot read the XML: the file is empty", 1},
    {"file ending inside an element",
     projectText("<project game=\"kelto2\" versions=\"1.0 1.1 1.2\">\n<component name=\"base\">\n\n"),
     "cannot read the XML: the file ends inside the element that starts here", 2},
    {"attribute without value", projectText("<project game=\"kelto2\"\n  versions>" + kComponents + "</project>"),
     "cannot read the XML: an attribute has no value", 2},
    {"end tag of another element",
     projectText("<project game=\"kelto2\" versions=\"1.0 1.1 1.2\">\n" + kExtra + "\n<component name=\"base\">\n"
                 "</compnent>\n</project>\n"),
     "cannot read the XML: the element that starts here is closed by an end tag of another name", 3},
    {"unclosed comment",
     projectText("<project game=\"kelto2\" versions=\"1.0 1.1 1.2\">\n" + kComponents + "\n<!-- base \n</project>"),
     "cannot read the XML: a comment is not closed with -->", 3},
};

// GoogleTest finds this function through the type's namespace, so it must stand beside BadInput. A
// failing case is then shown by its label instead of as raw bytes.
void PrintTo(const BadInput& value, std::ostream* stream) { *stream << value.label; }

class PublishInputTest : public ::testing::TestWithParam<BadInput> {};

// The release tree every case starts from: it publishes.
void writeGoodReleases(ReleaseTree& releases)
{
    // Each file's content names its component and version, so every version differs from the one
    // before and the publisher has real changes to work on.
    releases.writeProject(kVersions, kComponents);
    for (const char* version : {"1.0", "1.1", "1.2"})
        releases.write("base", version, "data/file.txt", std::string("base ") + version);
    // There is no 1.0 here because kExtra says since="1.1". A row that adds extra/1.0 or drops the
    // since attribute turns exactly this into the error.
    for (const char* version : {"1.1", "1.2"})
        releases.write("extra", version, "extra.txt", std::string("extra ") + version);
}

TEST_P(PublishInputTest, IsRefusedWithExitStatusTwoAndNothingWritten)
{
    TestSandbox sandbox;
    ReleaseTree releases(sandbox / "releases");
    writeGoodReleases(releases);
    // The runs differ only in the output directory and the extra words, so a different result can
    // be put down to those or to the spoilt tree. The lambda holds references and must not outlive
    // the sandbox and the tree.
    const auto arguments = [&](const std::string& out, const std::vector<std::string>& extra) {
        std::vector<std::string> words = {"--releases", releases.root().string(), "--out", (sandbox / out).string(),
                                          "--base-url", "http://127.0.0.1:1"};
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
    };
    // The output of an earlier publication, served and touched since: a
    // tree the publisher may replace, so only the bad input stops it.
    const RunResult earlier = runPublisher(arguments("www", {}));
    // If the good tree does not publish, the refusals below would prove nothing, so the test stops
    // here.
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    // A file the publisher did not write. It is added before the snapshot, so a refused run that
    // cleaned up or replaced the output would be noticed by its loss.
    sandbox.writeFile("www/served.txt", "served");
    const Files served = snapshot(sandbox / "www");

    // Comes after the good publication, which the spoilt tree would no longer allow, and only
    // once, so both runs below see the same input.
    const std::vector<std::string> extra = GetParam().spoil(releases, sandbox);
    const RunResult fresh = runPublisher(arguments("fresh", extra));
    EXPECT_EQ(fresh.status, 2) << fresh.err;
    EXPECT_THAT(fresh.err, ::testing::HasSubstr(GetParam().message));
    // The error must begin with the program's name, the full path of project.xml and the line, for
    // example ending in "project.xml:4: " before the message. The message itself was already
    // looked for anywhere in the text.
    if (GetParam().line != 0) {
        EXPECT_THAT(fresh.err, ::testing::StartsWith("vantor-publish: " + (releases.root() / "project.xml").string() +
                                                     ":" + std::to_string(GetParam().line) + ": "));
    }
    // Exactly one line break means one line of error, also where the quoted input itself spans
    // several lines. Standard output must stay empty.
    EXPECT_EQ(std::count(fresh.err.begin(), fresh.err.end(), '\n'), 1) << fresh.err;
    EXPECT_EQ(fresh.out, "");
    EXPECT_FALSE(fs::exists(sandbox / "fresh"));

    // The same input against an output that already exists. The error has to be equal to the last
    // character, so it may not depend on the output directory, and the tree must keep every file
    // as it was.
    const RunResult existing = runPublisher(arguments("www", extra));
    EXPECT_EQ(existing.status, 2) << existing.err;
    EXPECT_EQ(existing.err, fresh.err);
    EXPECT_EQ(snapshot(sandbox / "www"), served);
    // A name with a leading dot, like the .out.publish-new of the directory replacement test,
    // would be an unfinished tree left behind. A row must therefore not create such a name at the
    // top of the sandbox itself.
    for (fs::directory_iterator it(sandbox.path()), end; it != end; ++it)
        EXPECT_NE(it->path().filename().string().front(), '.') << it->path();
}

INSTANTIATE_TEST_SUITE_P(BadInputs, PublishInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& paramInfo) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ from each other, so two labels may not differ in punctuation
                             // alone. "component's start" becomes "component_s_start".
                             std::string name = paramInfo.param.label;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Strict is not fussy: names starting with '.' belong to version control
// and editors, files beside the release directories to the publisher's
// notes, and every comparison of lang with a known code is a condition.
TEST(PublishInputAccepted, HiddenDirectoriesNotesCommentsAndEveryConditionFormPublish)
{
    TestSandbox sandbox;
    ReleaseTree releases(sandbox / "releases");
    writeGoodReleases(releases);
    // Without the leading dot this would be a directory of no component, and the .cache below one
    // of no listed version; both kinds are refused in the table above.
    sandbox.writeFile("releases/.git/config", "[core]");
    sandbox.writeFile("releases/base/.cache/index", "cache");
    sandbox.writeFile("releases/notes.txt", "to do");
    // Covers a single =, spaces round the operator, <> for unequal, an ordering operator, and a
    // code with or without quotes. The last one writes its double quotes as &quot; because the
    // attribute itself stands in double quotes.
    for (const char* condition : {"lang=='fr'", "lang=fr", "lang != 'ja'", "lang<>ru", "lang >= &quot;de&quot;"}) {
        SCOPED_TRACE(condition);
        // Each turn rewrites the project file but keeps the output directory, so the first turn
        // creates www and the later ones publish over it.
        releases.writeProject(kVersions, "<!-- the game itself -->\n" + kBase +
                                             "\n<component name=\"extra\" optional=\"true\" since=\"1.1\" condition=\"" +
                                             std::string(condition) + "\"><name lang=\"ja\">Extra</name></component>");
        const RunResult result = runPublisher({"--releases", releases.root().string(), "--out",
                                               (sandbox / "www").string(), "--base-url", "http://127.0.0.1:1"});
        EXPECT_EQ(result.status, 0) << result.err;
    }
}

TEST(PublishCommandLine, MissingRequiredOptionsAreRefusedAndHelpIsShown)
{
    // The options are checked before the output path is used, so a path that cannot exist does no
    // harm and the error speaks of what is missing.
    const RunResult missing = runPublisher({"--out", "/nonexistent/www"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, ::testing::HasSubstr("required"));
    // Help must work without the required options, and unlike an error it goes to standard output
    // with status 0.
    const RunResult help = runPublisher({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, ::testing::HasSubstr("--releases"));
}

} // namespace
