/*
 * Tests the kelto-starter program from outside, as a child process judged by its exit status, its
 * standard error and the launcher starts recorded by the fake installation. The first part feeds
 * it addresses and checks which token reaches the launcher; the second runs --register and
 * --unregister and examines the desktop entry and the associations file they write. Child
 * processes take their environment from this one, so a test must set its variables before it runs
 * the program. Two tests close the circle by starting the launcher through the registered entry,
 * once with a parser written here and once with the desktop's own opener.
 */
#include "KeltoStarter.h"

#include "StarterInstallation.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>

// POSIX leaves this declaration to the program. It has to stay outside the unnamed namespace,
// where it would name a different variable.
extern char** environ;

namespace fs = boost::filesystem;
using Vantor::test::ScopedEnvironment;
using Vantor::test::StarterInstallation;
using Vantor::test::TestSandbox;

namespace {

struct ProgramRun {
    int status = -1; // exit status, or -1 when it did not end normally
    std::string errors;
};

// Runs a program to its end, keeping what it wrote to standard error.
ProgramRun runProgram(const std::vector<std::string>& commandLine)
{
    // Holds the child's standard error, so it has to live until the file has been read back at the
    // end.
    const TestSandbox output;
    const fs::path errors = output / "stderr";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn wants pointers to writable characters, which the const command line cannot give.
    // The copy must not change once argv points into its strings.
    std::vector<std::string> arguments = commandLine;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is taken as a path and not searched for in PATH, so callers pass a full path. The
    // child gets environ as it stands at this moment, including what a test has just set.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    int status = 0;
    // If the program could not be spawned or waited for, the result keeps status -1 and no error
    // text, and so fails any comparison with an expected exit status.
    if (error != 0 || ::waitpid(pid, &status, 0) != pid)
        return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = Vantor::test::readFile(errors);
    return run;
}

ProgramRun runStarter(const std::string& argument)
{
    return runProgram({KELTO_STARTER_PATH, argument});
}

// One address and its expected outcome. The token is compared only when the status is 0; refused
// addresses leave it empty.
struct AddressCase {
    const char* name;
    std::string address;
    int status;        // of kelto-starter
    std::string token; // what the launcher receives when started
};

// Lets a failing case be printed by its name instead of as a dump of the structure.
std::ostream& operator<<(std::ostream& out, const AddressCase& c)
{
    return out << c.name;
}

// Must stay above the table: both are built at run time, in the order they are defined in this
// file.
const std::string PREFIX = "kelto://start?token=";

// Status 0 needs exactly one usable token, and 2 is the refusal. The length limit is tested on
// both sides, 63 characters accepted and 64 refused. Decoding comes before the checks, so "%20",
// "%22" and "%2D" at the start are refused although the raw text has no blank, quote or dash
// there. Scheme and action match in any case, "tokens=1" does not count as a second token, and
// neither does one in the fragment.
const AddressCase ADDRESS_CASES[] = {
    {"Plain", PREFIX + "abc123", 0, "abc123"},
    {"PercentEncoded", PREFIX + "a%2Fb%3d%25%C3%A9", 0, "a/b=%\xC3\xA9"},
    {"PlusStaysPlus", PREFIX + "a+b", 0, "a+b"},
    {"OtherParametersAndFragmentIgnored", "KELTO://Start/?lang=fr&token=xyz&tokens=1#token=no", 0, "xyz"},
    {"ShellSyntaxWithoutBlanksIsJustText", PREFIX + "$(reboot)", 0, "$(reboot)"},
    {"Longest", PREFIX + std::string(63, 't'), 0, std::string(63, 't')},
    {"ShellCommandWithBlanks", PREFIX + "$(rm -rf ~)", 2, ""},
    {"ShellCommandWithEncodedBlanks", PREFIX + "$(rm%20-rf%20~)", 2, ""},
    {"TwoTokens", PREFIX + "a&token=b", 2, ""},
    {"NoToken", "kelto://start?lang=fr", 2, ""},
    {"NoQuery", "kelto://start", 2, ""},
    {"EmptyToken", PREFIX, 2, ""},
    {"TokenWithoutValue", "kelto://start?token", 2, ""},
    {"TooLongToken", PREFIX + std::string(64, 't'), 2, ""},
    {"OverLongAddress", PREFIX + "abc&padding=" + std::string(4000, 'p'), 2, ""},
    {"EncodedQuote", PREFIX + "%22a%22", 2, ""},
    {"EncodedLineBreak", PREFIX + "a%0Ab", 2, ""},
    {"EncodedZero", PREFIX + "a%00b", 2, ""},
    {"CutEscape", PREFIX + "ab%4", 2, ""},
    {"BadEscape", PREFIX + "ab%zz", 2, ""},
    {"EncodedLeadingDash", PREFIX + "%2Dt", 2, ""},
    {"OtherScheme", "https://start?token=abc", 2, ""},
    {"OtherAction", "kelto://uninstall?token=abc", 2, ""},
    {"NoSlashes", "kelto:start?token=abc", 2, ""},
};

class AddressTest : public ::testing::TestWithParam<AddressCase> {
protected:
    StarterInstallation installation;
};

TEST_P(AddressTest, StartsOnlyWithOneValidToken)
{
    const AddressCase& c = GetParam();
    installation.install();
    const ProgramRun run = runStarter(c.address);
    ASSERT_EQ(run.status, c.status) << run.errors;
    if (c.status == 0) {
        const auto starts = installation.waitForStarts(1);
        // Has to be an ASSERT: the next lines index the first start, which an empty list does not
        // have.
        ASSERT_EQ(starts.size(), 1u);
        // The token must arrive as a single argument after "-t", with shell syntax such as
        // "$(reboot)" still plain text.
        EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"-t", c.token}));
        EXPECT_EQ(starts[0].workingDirectory, installation.gameDirectory().string());
    } else {
        EXPECT_NE(run.errors.find("kelto-starter: "), std::string::npos);
        EXPECT_TRUE(installation.starts().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(WebStarter, AddressTest, ::testing::ValuesIn(ADDRESS_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A process can only hand back eight bits, so a result of -7 returned as it is would show up as
// 249. The program drops the sign for the exit status and prints the signed result in its message.
// Nothing installed gives 3, an installation with an empty launcher gives 7, and a wrong number of
// arguments gives 64.
TEST(WebStarterProgram, ExitStatusIsTheResultWithoutItsSign)
{
    StarterInstallation installation;
    EXPECT_EQ(runStarter(PREFIX + "abc").status, 3);
    installation.writeKey("Directory=string:{GAME}\nLauncher=string:\n");
    const ProgramRun run = runStarter(PREFIX + "abc");
    EXPECT_EQ(run.status, 7);
    EXPECT_NE(run.errors.find("(result -7)"), std::string::npos) << run.errors;
    EXPECT_EQ(runProgram({KELTO_STARTER_PATH}).status, 64);
    EXPECT_EQ(runProgram({KELTO_STARTER_PATH, "--register", "--unregister"}).status, 64);
}

// The Exec value of a desktop entry as the desktop runs it: string escapes
// undone, then split into arguments with its quoting rules, and the field
// code %u replaced by the address.
std::vector<std::string> execCommand(const std::string& value, const std::string& address)
{
    // First pass: the escapes of the file format. The two passes cannot be merged, because a
    // backslash in a quoted path is escaped for both: four in the file become two here and one in
    // the second pass.
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> arguments;
    std::string argument;
    bool quoted = false;
    // Tells an empty quoted argument from no argument at all: a "" b yields three arguments, while
    // several blanks in a row yield none between them.
    bool inArgument = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            // Only inside quotes does a backslash protect the next character; outside them it is
            // copied like any other.
            argument += unescaped[++i];
        } else if (!quoted && c == ' ') {
            if (inArgument)
                arguments.push_back(argument);
            argument.clear();
            inArgument = false;
        } else if (c == '%' && i + 1 < unescaped.size()) {
            // The address goes in after the splitting and is not scanned again, so its own blanks,
            // quotes or "%2D" stay untouched. A field code other than %u is dropped.
            argument += unescaped[++i] == 'u' ? address : "";
            inArgument = true;
        } else {
            argument += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it to close it.
    if (inArgument)
        arguments.push_back(argument);
    return arguments;
}

// Returns the value from the first line that begins with the key and "=", whatever group it is in,
// or an empty string if there is none. Matching only at the start of the line keeps "Type" from
// finding "MimeType=".
std::string keyOf(const std::string& entry, const std::string& key)
{
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

// The starter's library and handler, copied to a directory of their own.
fs::path copyStarterTo(const fs::path& directory)
{
    fs::create_directories(directory);
    // The library goes beside the program under its soname, the name the dynamic loader looks for.
    // copy_file throws if the target exists, so each copy needs a fresh directory.
    fs::copy_file(KELTO_LIBRARY_PATH, directory / KELTO_LIBRARY_SONAME);
    fs::copy_file(KELTO_STARTER_PATH, directory / "kelto-starter");
    return directory / "kelto-starter";
}

// Points both XDG directories into the sandbox, so that registering works on files there and not
// on those of the user running the tests.
class WebStarterRegistration : public ::testing::Test {
protected:
    WebStarterRegistration()
    {
        environment.set("XDG_DATA_HOME", (installation.sandbox / "data").string())
            .set("XDG_CONFIG_HOME", (installation.sandbox / "config").string());
    }

    fs::path desktopFile() const { return installation.sandbox / "data/applications/kelto-starter.desktop"; }
    fs::path associations() const { return installation.sandbox / "config/mimeapps.list"; }

    // Declared before the environment, so it is destroyed after it and the sandbox outlasts the
    // variables that point into it.
    StarterInstallation installation;
    ScopedEnvironment environment;
};

TEST_F(WebStarterRegistration, TheEntryStartsTheLauncherFromAnAwkwardDirectory)
{
    // The blank makes quoting necessary, and the double quote, backquote, dollar sign and
    // backslash each need an escape inside the quotes.
    const fs::path starter = copyStarterTo(installation.sandbox / "odd \"dir\" `$HOME` \\ x");
    installation.install();
    ASSERT_EQ(runProgram({starter.string(), "--register"}).status, 0);

    const std::string entry = Vantor::test::readFile(desktopFile());
    EXPECT_EQ(keyOf(entry, "MimeType"), "x-scheme-handler/kelto;");
    EXPECT_EQ(keyOf(entry, "Type"), "Application");
    // The address must pass through the entry still encoded; only the starter turns "page%2Dtoken"
    // into "page-token".
    const std::vector<std::string> command = execCommand(keyOf(entry, "Exec"), PREFIX + "page%2Dtoken");
    ASSERT_EQ(command, (std::vector<std::string>{starter.string(), PREFIX + "page%2Dtoken"}));
    ASSERT_EQ(runProgram(command).status, 0);
    const auto starts = installation.waitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"-t", "page-token"}));
}

// The desktop's own opener, where one is installed: it finds the handler
// through the association, reads the entry and runs its Exec line.
std::optional<fs::path> desktopOpener()
{
    const char* path = std::getenv("PATH");
    // getenv returns null for an unset variable, from which no string may be built. Empty PATH
    // entries, which stand for the current directory, are skipped below.
    std::istringstream directories(path != nullptr ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const fs::path gio = fs::path(directory) / "gio";
        if (!directory.empty() && ::access(gio.c_str(), X_OK) == 0)
            return gio;
    }
    return std::nullopt;
}

// Checks the same awkward path as the test above, but with the desktop's real parser in place of
// execCommand, so a misreading shared by the entry's writer and execCommand would show up here.
TEST_F(WebStarterRegistration, TheDesktopOpensAnAddressThroughTheEntry)
{
    const auto opener = desktopOpener();
    if (!opener)
        GTEST_SKIP() << "no gio to open addresses with";
    const fs::path starter = copyStarterTo(installation.sandbox / "odd \"dir\" `$HOME` \\ x");
    installation.install();
    ASSERT_EQ(runProgram({starter.string(), "--register"}).status, 0);

    const ProgramRun run = runProgram({opener->string(), "open", PREFIX + "from%2Ddesktop&lang=fr"});
    ASSERT_EQ(run.status, 0) << run.errors;
    // The opener does not stay until the handler has finished, so its exit status alone does not
    // prove that the launcher was started.
    const auto starts = installation.waitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"-t", "from-desktop"}));
}

// A "%" in the Exec line would need a doubling that GLib's desktops do not
// undo when they check that the program exists.
TEST_F(WebStarterRegistration, RefusesAProgramPathWithAPercentSign)
{
    const fs::path starter = copyStarterTo(installation.sandbox / "100%");
    EXPECT_EQ(runProgram({starter.string(), "--register"}).status, 1);
    EXPECT_FALSE(fs::exists(desktopFile()));
}

// The older handler must survive as second choice behind the new one, and unregistering must
// restore the file byte for byte, including removal of the line added under "Added Associations".
TEST_F(WebStarterRegistration, KeepsOtherAssociationsAndUndoesOnlyItsOwn)
{
    const std::string original = "[Default Applications]\n"
                                 "text/html=browser.desktop;\n"
                                 "x-scheme-handler/kelto=older.desktop;\n"
                                 "\n"
                                 "[Added Associations]\n"
                                 "image/png=viewer.desktop;\n";
    installation.sandbox.writeFile("config/mimeapps.list", original);

    // The second round must change nothing: no duplicate entry when registering, and no error when
    // there is nothing left to remove.
    for (int time = 0; time < 2; ++time)
        ASSERT_EQ(runStarter("--register").status, 0);
    EXPECT_EQ(Vantor::test::readFile(associations()), "[Default Applications]\n"
                                                      "text/html=browser.desktop;\n"
                                                      "x-scheme-handler/kelto=kelto-starter.desktop;older.desktop;\n"
                                                      "\n"
                                                      "[Added Associations]\n"
                                                      "x-scheme-handler/kelto=kelto-starter.desktop;\n"
                                                      "image/png=viewer.desktop;\n");
    EXPECT_TRUE(fs::exists(desktopFile()));

    for (int time = 0; time < 2; ++time)
        ASSERT_EQ(runStarter("--unregister").status, 0);
    EXPECT_EQ(Vantor::test::readFile(associations()), original);
    EXPECT_FALSE(fs::exists(desktopFile()));
}

TEST_F(WebStarterRegistration, AnUnreadableAssociationsFileIsLeftAsItIs)
{
    // Writing a file below this path makes mimeapps.list a directory, which cannot be read as a
    // file.
    installation.sandbox.writeFile("config/mimeapps.list/inside", "kept");
    const ProgramRun run = runStarter("--register");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("could not register"), std::string::npos) << run.errors;
    // A registration that fails on the associations must not leave a desktop entry behind either.
    EXPECT_FALSE(fs::exists(desktopFile()));
    EXPECT_EQ(Vantor::test::readFile(associations() / "inside"), "kept");
}

TEST_F(WebStarterRegistration, UnregisteringWhatWasNeverRegisteredWritesNothing)
{
    // Called in this process through the library, not through the program. Not even the parent
    // directories may be created.
    ASSERT_EQ(DllUnregisterServer(), KELTO_REGISTERED);
    EXPECT_FALSE(fs::exists(installation.sandbox / "config"));
    EXPECT_FALSE(fs::exists(installation.sandbox / "data"));
}

// For the variables, no value means unset. The two result paths go together: a case that names a
// desktop file must name an associations file too, since the test then dereferences both.
struct LocationCase {
    const char* name;
    std::optional<std::string> dataHome, configHome, home; // "{S}" is the sandbox
    std::optional<std::string> desktopFile, associations;  // below the sandbox; nothing: refused
};

std::ostream& operator<<(std::ostream& out, const LocationCase& c)
{
    return out << c.name;
}

// A relative XDG directory is treated as if it were unset: "data" leads to the default below HOME.
// With no HOME either, there is no place to write and registration is refused.
const LocationCase LOCATION_CASES[] = {
    {"XdgDirectories", "{S}/data", "{S}/config", "{S}/home", "data/applications/kelto-starter.desktop",
     "config/mimeapps.list"},
    {"DefaultsBelowHome", std::nullopt, std::nullopt, "{S}/home",
     "home/.local/share/applications/kelto-starter.desktop", "home/.config/mimeapps.list"},
    {"RelativeXdgDirectoriesIgnored", "data", "config", "{S}/home",
     "home/.local/share/applications/kelto-starter.desktop", "home/.config/mimeapps.list"},
    {"NowhereToWrite", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
};

class LocationTest : public ::testing::TestWithParam<LocationCase> {
protected:
    TestSandbox sandbox;
};

TEST_P(LocationTest, WritesForTheCurrentUser)
{
    const LocationCase& c = GetParam();
    ScopedEnvironment environment;
    const std::pair<const char*, std::optional<std::string>> variables[] = {
        {"XDG_DATA_HOME", c.dataHome}, {"XDG_CONFIG_HOME", c.configHome}, {"HOME", c.home}};
    // Absent variables are removed explicitly, since the environment the tests run in may define
    // them. "{S}" is filled in only here because the sandbox does not exist yet when the table is
    // built.
    for (const auto& [name, value] : variables) {
        if (value)
            environment.set(name, boost::algorithm::replace_all_copy(*value, "{S}", sandbox.path().string()));
        else
            environment.unset(name);
    }

    const ProgramRun run = runStarter("--register");
    if (!c.desktopFile) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("could not register"), std::string::npos) << run.errors;
        return;
    }
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(fs::exists(sandbox / *c.desktopFile));
    EXPECT_NE(Vantor::test::readFile(sandbox / *c.associations).find("x-scheme-handler/kelto=kelto-starter.desktop;"),
              std::string::npos);
    ASSERT_EQ(runStarter("--unregister").status, 0);
    EXPECT_FALSE(fs::exists(sandbox / *c.desktopFile));
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(WebStarter, LocationTest, ::testing::ValuesIn(LOCATION_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
