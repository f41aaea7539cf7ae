#include "KeltoStarter.h"

#include "StarterInstallation.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace fs = boost::filesystem;
using Vantor::test::LauncherStart;
using Vantor::test::StarterInstallation;

namespace {

// The slash and 258 letters are the longest directory that passes the length check. The
// Directory260 row appends one more "d" and gets KELTO_DIRECTORY_LENGTH.
const std::string LONGEST_DIRECTORY = "/" + std::string(258, 'd'); // 259 characters
// Passes the length check as well, and then fails to start because no such file exists. One more
// "l" gives KELTO_LAUNCHER_LENGTH.
const std::string LONGEST_LAUNCHER(259, 'l');

// What the game's key holds, and how the starter answers it.
struct StoreCase {
    const char* name;
    std::optional<std::string> key; // nothing: no key at all
    bool installed;                  // isGameInstalled
    int32_t result;                  // startLauncher("token")
};

// GoogleTest prints a failing parameter through this operator. It has to stay in the namespace of
// StoreCase to be found.
std::ostream& operator<<(std::ostream& out, const StoreCase& c)
{
    return out << c.name;
}

// isGameInstalled depends on the Directory value alone: rows with a missing, oversized or escaping
// Launcher still expect true, and only startLauncher reports the fault. A relative Directory also
// counts as installed, but no path can be built from it. In "bin/../../x" the first step goes one
// level down and the next two go up, so the path ends above the game's directory and is refused,
// although it does not begin with "..".
const StoreCase STORE_CASES[] = {
    {"Installed", "Directory=string:{GAME}\nLauncher=string:Vantor\n", true, KELTO_STARTED},
    {"LauncherInSubdirectory", "Directory=string:{GAME}\nLauncher=string:bin/Vantor\n", true, KELTO_STARTED},
    {"DirectoryWithTrailingSlash", "Directory=string:{GAME}/\nLauncher=string:Vantor\n", true, KELTO_STARTED},
    {"ExpandableStringsUsedAsStored", "Directory=expandable:{GAME}\nLauncher=expandable:Vantor\n", true, KELTO_STARTED},
    {"NoKey", std::nullopt, false, KELTO_KEY_MISSING},
    {"EmptyKey", "", false, KELTO_DIRECTORY_UNREADABLE},
    {"DirectoryMissing", "Launcher=string:Vantor\n", false, KELTO_DIRECTORY_UNREADABLE},
    {"DirectoryAsNumber", "Directory=number:7\nLauncher=string:Vantor\n", false, KELTO_DIRECTORY_UNREADABLE},
    {"DirectoryAsBinary", "Directory=binary:00ff\nLauncher=string:Vantor\n", false, KELTO_DIRECTORY_UNREADABLE},
    {"DirectoryNotUtf8", "Directory=string:/opt/\xff\nLauncher=string:Vantor\n", false, KELTO_DIRECTORY_UNREADABLE},
    {"DirectoryEmpty", "Directory=string:\nLauncher=string:Vantor\n", false, KELTO_DIRECTORY_LENGTH},
    {"Directory260", "Directory=string:" + LONGEST_DIRECTORY + "d\nLauncher=string:Vantor\n", false,
     KELTO_DIRECTORY_LENGTH},
    // Long enough to pass, but no such directory exists to start in.
    {"Directory259", "Directory=string:" + LONGEST_DIRECTORY + "\nLauncher=string:Vantor\n", true, KELTO_START_FAILED},
    {"LauncherMissing", "Directory=string:{GAME}\n", true, KELTO_LAUNCHER_UNREADABLE},
    {"LauncherAsNumber", "Directory=string:{GAME}\nLauncher=number:0x10\n", true, KELTO_LAUNCHER_UNREADABLE},
    {"LauncherEmpty", "Directory=string:{GAME}\nLauncher=string:\n", true, KELTO_LAUNCHER_LENGTH},
    {"Launcher260", "Directory=string:{GAME}\nLauncher=string:" + LONGEST_LAUNCHER + "l\n", true,
     KELTO_LAUNCHER_LENGTH},
    {"Launcher259", "Directory=string:{GAME}\nLauncher=string:" + LONGEST_LAUNCHER + "\n", true, KELTO_START_FAILED},
    {"LauncherAbsolute", "Directory=string:{GAME}\nLauncher=string:/bin/true\n", true, KELTO_PATH_NOT_BUILT},
    {"LauncherStepsOut", "Directory=string:{GAME}\nLauncher=string:../Vantor\n", true, KELTO_PATH_NOT_BUILT},
    {"LauncherStepsOutLater", "Directory=string:{GAME}\nLauncher=string:bin/../../x\n", true, KELTO_PATH_NOT_BUILT},
    {"DirectoryRelative", "Directory=string:games/kelto\nLauncher=string:Vantor\n", true, KELTO_PATH_NOT_BUILT},
    {"LauncherAbsentFromDisk", "Directory=string:{GAME}\nLauncher=string:Missing\n", true, KELTO_START_FAILED},
    {"LauncherNotExecutable", "Directory=string:{GAME}\nLauncher=string:readme.txt\n", true, KELTO_START_FAILED},
};

// GoogleTest builds a new fixture for each row, so a key written for one row is gone before the
// next.
class StoreTest : public ::testing::TestWithParam<StoreCase> {
protected:
    StarterInstallation installation;
};

TEST_P(StoreTest, AnswersAsTheKeyAllows)
{
    const StoreCase& c = GetParam();
    // writeFile takes a path relative to the sandbox, hence only the last part of the game's
    // directory. The file serves the LauncherNotExecutable row: it exists, yet it cannot be
    // started.
    installation.sandbox.writeFile(installation.gameDirectory().filename() / "readme.txt", "not a program");
    // Without a value the key file is not written at all, which is the NoKey row. An empty text
    // still writes a file, so the key exists but holds no values.
    if (c.key)
        installation.writeKey(*c.key);

    EXPECT_EQ(isGameInstalled(), c.installed);
    // Fatal on purpose: with a wrong result the wait below could run to its full timeout for a
    // start that never happened.
    ASSERT_EQ(startLauncher("token"), c.result);
    if (c.result == KELTO_STARTED) {
        const auto starts = installation.waitForStarts(1);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].workingDirectory, installation.gameDirectory().string());
        EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"-t", "token"}));
    }
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(WebStarter, StoreTest, ::testing::ValuesIn(STORE_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

struct TokenCase {
    const char* name;
    std::optional<std::string> token; // nothing: a null pointer
    bool accepted;
};

std::ostream& operator<<(std::ostream& out, const TokenCase& c)
{
    return out << c.name;
}

// Repeats a whole string, which std::string's fill constructor cannot do for a character of
// several bytes.
std::string repeated(const std::string& unit, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

// The limit is 63 UTF-16 units, not bytes or characters. 63 letters of two bytes each pass with
// 126 bytes, while 62 letters and one character outside the basic plane are 63 characters but 62 +
// 2 = 64 units, and are refused.
const TokenCase TOKEN_CASES[] = {
    {"Longest", std::string(63, 'a'), true},
    {"ShellCharactersKeptLiterally", "$(touch${IFS}owned);`id`|'x'&>y", true},
    {"InnerDash", "a-b", true},
    {"LongestNonAscii", repeated("\xC3\xA9", 63), true},     // 63 units in 126 bytes
    {"OneTooLong", std::string(64, 'a'), false},
    {"TooLongInUtf16Units", std::string(62, 'a') + "\xF0\x9F\x98\x80", false}, // the last one takes two units
    {"Missing", std::nullopt, false},
    {"Empty", "", false},
    {"Blank", "a b", false},
    {"DoubleQuote", "a\"b", false},
    {"LeadingDash", "-t", false},
    {"Tab", "a\tb", false},
    {"LineBreak", "a\nb", false},
    {"NotUtf8", "a\xFF", false},
};

class TokenTest : public ::testing::TestWithParam<TokenCase> {
protected:
    StarterInstallation installation;
};

TEST_P(TokenTest, AcceptedOnlyAsOnePlainArgument)
{
    const TokenCase& c = GetParam();
    const char* token = c.token ? c.token->c_str() : nullptr;
    // A refused token is refused before the store is read: without a key
    // the answer is still about the token.
    EXPECT_EQ(startLauncher(token), c.accepted ? KELTO_KEY_MISSING : KELTO_TOKEN_REFUSED);

    // The second round has a valid key, so an accepted token now gets as far as a real start,
    // while a refused one gets the same answer as before.
    installation.install();
    ASSERT_EQ(startLauncher(token), c.accepted ? KELTO_STARTED : KELTO_TOKEN_REFUSED);
    if (c.accepted) {
        const auto starts = installation.waitForStarts(1);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"-t", *c.token}));
        // Had a shell seen the ShellCharactersKeptLiterally token, its touch command would have
        // left this file in the launcher's working directory.
        EXPECT_FALSE(fs::exists(installation.gameDirectory() / "owned"));
    }
}

INSTANTIATE_TEST_SUITE_P(WebStarter, TokenTest, ::testing::ValuesIn(TOKEN_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(WebStarter, VersionIsOne)
{
    EXPECT_EQ(getAxVersion(), 1);
}

TEST(WebStarter, EachStartIsItsOwnProcess)
{
    StarterInstallation installation;
    installation.install();
    ASSERT_EQ(startLauncher("first"), KELTO_STARTED);
    ASSERT_EQ(startLauncher("second"), KELTO_STARTED);
    const auto starts = installation.waitForStarts(2);
    ASSERT_EQ(starts.size(), 2u);
    std::vector<std::string> tokens{starts[0].arguments.at(1), starts[1].arguments.at(1)};
    std::sort(tokens.begin(), tokens.end());
    EXPECT_EQ(tokens, (std::vector<std::string>{"first", "second"}));
}

// A host sees the five functions and none of the library's insides.
TEST(WebStarter, ExportsOnlyItsFunctions)
{
    // KELTO_LIBRARY_PATH is a string literal that the compiler joins with its neighbours. The
    // single quotes keep a path with blanks in one piece.
    const std::string command = "nm -D --defined-only --format=just-symbols '" KELTO_LIBRARY_PATH "'";
    // With pclose as the deleter, the pipe is closed and the child waited for even when an
    // assertion leaves the test early.
    std::unique_ptr<FILE, int (*)(FILE*)> output(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_NE(output, nullptr);
    std::vector<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, output.get()) != nullptr) {
        std::string symbol(line);
        // Drops the line end that fgets keeps. For a line holding only "\n" the search gives npos,
        // npos + 1 wraps to 0, and the whole text is erased.
        symbol.erase(symbol.find_last_not_of("\n") + 1);
        symbols.push_back(symbol);
    }
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"DllRegisterServer", "DllUnregisterServer", "getAxVersion",
                                                 "isGameInstalled", "startLauncher"}));
}

} // namespace
