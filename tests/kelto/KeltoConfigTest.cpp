// The game's settings file as the launcher finds it in game directories:
// each case is one file and what must become of it.
#include "kelto/KeltoConfig.h"

#include "i18n/i18n.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <optional>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::Contains;

namespace {

// Runs updateLanguage() on settings files in different states and compares what is left on disk
// with what must be there. kCases holds one row per state, and the parameterized test builds each
// row in its own sandbox with English as the launcher's language. The rows start from kFrench, a
// file set to French, and derive their variants from it through replaceAll. Two further tests look
// at the error text after a failed load() and at a symbolic link placed under the temporary file's
// name.
const std::string kFrench = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LangFile>\n"
                            "    <entry key=\"window.width\">800</entry>\n"
                            "    <entry key=\"lang.current\">fr</entry>\n"
                            "    <entry key=\"sound.volume\">70</entry>\n</LangFile>\n";

// One row of the table. With content but no expected text, the file must keep both its text and
// its modification time. The rows are filled by position, so a field added in the middle shifts
// the values of every row.
struct Case {
    const char* name;
    std::optional<std::string> content; // nothing: no file at all
    bool directory = false;             // config.xml is a directory
    std::optional<std::string> expected; // nothing: the file must stay as it was
    bool cantLoadLogged = false;
};

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Must stay below kFrench, because objects in one source file are initialized in order of
// declaration and these rows read it. Searching for ">fr<" with its brackets limits the change to
// the element's text. WrongRoot renames the opening and the closing tag alike, so that file is
// still well-formed and fails only for its root. Unreadable keeps the first half, which ends
// before the closing root tag.
const Case kCases[] = {
    {"RightLanguageAlready", replaceAll(kFrench, ">fr<", ">en<"), false, std::nullopt, false},
    {"OtherLanguage", kFrench, false, replaceAll(kFrench, ">fr<", ">en<"), false},
    {"WrongRoot", replaceAll(kFrench, "LangFile", "Settings"), false, std::nullopt, true},
    {"NoLanguageEntry", replaceAll(kFrench, "lang.current", "lang.previous"), false, std::nullopt, false},
    {"Unreadable", kFrench.substr(0, kFrench.size() / 2), false, std::nullopt, true},
    {"ADirectory", std::nullopt, true, std::nullopt, true},
    {"NoFile", std::nullopt, false, std::nullopt, true},
};

class KeltoConfigTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeltoConfigTest, KeepsTheGamesLanguageInStepWithTheLaunchers)
{
    const Case& c = GetParam();
    test::TestSandbox sandbox;
    test::LogCapture log(sandbox / "test.log");
    i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
    const fs::path file = sandbox / "game" / KeltoConfig::kFileName;
    fs::create_directories(file.parent_path());
    if (c.content)
        sandbox.writeFile("game/config.xml", *c.content);
    if (c.directory)
        fs::create_directories(file);
    // Set back in time, so that a rewrite shows even within one second.
    const std::time_t before = fs::is_regular_file(file) ? fs::last_write_time(file) - 100 : 0;
    // A directory or a missing file has no time to set back; for them the zero in before is not
    // used.
    if (fs::is_regular_file(file))
        fs::last_write_time(file, before);

    KeltoConfig(file).updateLanguage();

    // The directory row matches none of these branches: only the checks for a leftover temporary
    // file and for the log message apply to it.
    if (c.expected) {
        EXPECT_EQ(test::readFile(file), *c.expected);
    } else if (c.content) {
        EXPECT_EQ(test::readFile(file), *c.content);
        EXPECT_EQ(fs::last_write_time(file), before) << "not rewritten";
    } else if (!c.directory) {
        EXPECT_FALSE(fs::exists(file)) << "never created";
    }
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    const auto debug = log.messages("DEBUG");
    if (c.cantLoadLogged)
        EXPECT_THAT(debug, Contains("Kelto Config not updated : can't load it before. Try later..."));
    else
        EXPECT_THAT(debug, ::testing::Not(Contains("Kelto Config not updated : can't load it before. Try later...")));
}

INSTANTIATE_TEST_SUITE_P(Files, KeltoConfigTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

TEST(KeltoConfigErrors, TellWhatWentWrong)
{
    test::TestSandbox sandbox;
    KeltoConfig wrongRoot(sandbox.writeFile("a.xml", "<Settings/>"));
    EXPECT_FALSE(wrongRoot.load());
    EXPECT_EQ(wrongRoot.errorText(), L"Malformed XML : root is not LangFile element");

    KeltoConfig broken(sandbox.writeFile("b.xml", "<LangFile><entry"));
    EXPECT_FALSE(broken.load());
    // Only the start is compared, since the parser's own description follows it. rfind with
    // position 0 can match only at the beginning of the text.
    EXPECT_EQ(broken.errorText().rfind(L"Unable to load XML file: ", 0), 0u);

    KeltoConfig missing(sandbox / "c.xml");
    EXPECT_FALSE(missing.load());
    // A missing file makes load() fail as well, but without an error text, which sets it apart
    // from a malformed one.
    EXPECT_TRUE(missing.errorText().empty());
}

// A link at the temporary's name is removed, never written through: the
// file it points to keeps its content.
TEST(KeltoConfigSave, NeverWritesThroughALinkAtTheTemporarysName)
{
    test::TestSandbox sandbox;
    test::LogCapture log(sandbox / "test.log");
    i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
    const fs::path victim = sandbox.writeFile("victim.txt", "precious");
    const fs::path file = sandbox.writeFile("game/config.xml", kFrench);
    fs::create_symlink(victim, file.string() + ".tmp");

    KeltoConfig(file).updateLanguage();

    EXPECT_EQ(test::readFile(victim), "precious");
    EXPECT_EQ(test::readFile(file), replaceAll(kFrench, ">fr<", ">en<"));
    // symlink_status looks at the link itself. A plain exists() follows it and would report a link
    // with a missing target as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + ".tmp")));
    // If the link had been renamed over config.xml, the settings file would itself have become a
    // link.
    EXPECT_FALSE(fs::is_symlink(file));
}

} // namespace
