/*
 * Runs the game directory reset on a small real tree and compares what is left with an exact set,
 * so a file wrongly kept fails a test just as one wrongly removed does. The fixture builds the
 * tree, makes it the current directory and captures the log; a test then hands filter text to
 * clean and reads the tree back through remaining(). vantorComponents.xml is expected to survive
 * even where no filter names it. Wildcard translation is checked on its own, without a clean.
 */
#include "update/GameResetHelper.h"

#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <set>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::Contains;

namespace {

class GameResetHelperTest : public ::testing::Test {
protected:
    // The program cleans its own directory, which is its working directory.
    void SetUp() override
    {
        fs::create_directories(game);
        // The directory has to exist before it can become the current one, so inGame is filled
        // here and not at its declaration. As the last member it is also destroyed first, ahead of
        // the sandbox that holds the directory.
        inGame = std::make_unique<test::ScopedCurrentDirectory>(game);
        for (const char* file : {"vantorComponents.xml", "Kelto", "data/a.k2p", "data/sub/b.k2p", "logs/a.log",
                                 "logs/b.txt", "notes.LOG", "crash.log"})
            sandbox.writeFile(fs::path("game") / file, file);
    }

    // Every regular file and directory left below the game directory.
    std::set<std::string> remaining() const
    {
        std::set<std::string> entries;
        // A directory gets a trailing slash, so an emptied logs/ still shows up and cannot be
        // taken for a file.
        for (fs::recursive_directory_iterator it(game), end; it != end; ++it)
            entries.insert(fs::relative(it->path(), game).string() + (fs::is_directory(it->path()) ? "/" : ""));
        return entries;
    }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path game = sandbox / "game";
    std::unique_ptr<test::ScopedCurrentDirectory> inGame;
};

TEST_F(GameResetHelperTest, WildcardsBecomeAnchoredExpressions)
{
    EXPECT_EQ(GameResetHelper::wildcardToRegex(L"*.log"), L".*\\.log");
    // The backslash is escaped like the other special characters and does not protect the question
    // mark, which still becomes .{1}.
    EXPECT_EQ(GameResetHelper::wildcardToRegex(L"dir\\?.bin"), L"dir\\\\.{1}\\.bin");
    EXPECT_EQ(GameResetHelper::wildcardToRegex(L"a+b(c)[d]{e}|^$"), L"a\\+b\\(c\\)\\[d\\]\\{e\\}\\|\\^\\$");

    const auto filters = GameResetHelper::parseFilters(L"*.log,,\tdata/?.k2p\nvantor*\r\n");
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[2].expression, L"vantor.*\r") << "a carriage return stays part of its token";
    struct Case {
        std::wstring path;
        bool kept;
    };
    // An expression has to cover the whole path: x.log.bak fails on its ending, data/ab.k2p
    // because ? takes exactly one character, and vantor.xml because the third expression demands a
    // closing carriage return.
    for (const Case& c : {Case{L"crash.log", true}, Case{L"logs/a.log", true}, Case{L"a.LOG", false},
                          Case{L"data/a.k2p", true}, Case{L"data/ab.k2p", false}, Case{L"vantor.xml", false},
                          Case{L"x.log.bak", false}}) {
        SCOPED_TRACE(wideToUtf8(c.path));
        EXPECT_EQ(GameResetHelper::isKept(c.path, filters), c.kept);
    }
}

TEST_F(GameResetHelperTest, KeepsWhatTheFiltersNameAcrossSeparators)
{
    GameResetHelper::clean(game, L"vantor*,*.log");
    // logs/ matches neither filter but stays because it still holds a.log, while data/ goes with
    // its files.
    EXPECT_EQ(remaining(), (std::set<std::string>{"vantorComponents.xml", "logs/", "logs/a.log", "crash.log"}));
    EXPECT_THAT(log.messages("TRACE"), Contains("logs/a.log match .*\\.log : SKIPPING"));
    EXPECT_THAT(log.messages("TRACE"), Contains("[Remove] data/sub/b.k2p"));
}

TEST_F(GameResetHelperTest, DirectoryFilterKeepsTheDirectoryButNotItsFiles)
{
    GameResetHelper::clean(game, L"logs");
    EXPECT_EQ(remaining(), (std::set<std::string>{"logs/", "vantorComponents.xml"}));
}

TEST_F(GameResetHelperTest, FiltersWithCarriageReturnsKeepNothing)
{
    // Splitting at the line feed leaves the carriage return on both tokens, and no path in the
    // tree ends with one.
    GameResetHelper::clean(game, L"*.log\r\nKelto\r\n");
    EXPECT_EQ(remaining(), (std::set<std::string>{"vantorComponents.xml"}));
}

TEST_F(GameResetHelperTest, MatchingIsCaseSensitive)
{
    GameResetHelper::clean(game, L"*.LOG");
    EXPECT_EQ(remaining(), (std::set<std::string>{"notes.LOG", "vantorComponents.xml"}));
}

TEST_F(GameResetHelperTest, SymbolicLinksAreRemovedAndNeverFollowed)
{
    sandbox.writeFile("outside/precious.txt", "keep me");
    fs::create_directory_symlink(sandbox / "outside", game / "linked-dir");
    fs::create_symlink(sandbox / "outside" / "precious.txt", game / "linked-file");
    GameResetHelper::clean(game, L"");
    EXPECT_EQ(remaining(), (std::set<std::string>{"vantorComponents.xml"}));
    EXPECT_EQ(test::readFile(sandbox / "outside" / "precious.txt"), "keep me");
}

TEST_F(GameResetHelperTest, TheProgramsOwnFilesStay)
{
    sandbox.writeFile("game/vantor.xml", "<Config/>");
    // The log file is protected through this property, not by its name: logs/a.log beside it is
    // removed.
    VantorConfiguration::getInstance()->setProperty(L"VANTOR_LOGGING_FILE", (game / "logs" / "vantor.log").wstring());
    sandbox.writeFile("game/logs/vantor.log", "log");
    GameResetHelper::clean(game, L"");
    EXPECT_EQ(remaining(), (std::set<std::string>{"vantorComponents.xml", "vantor.xml", "logs/", "logs/vantor.log"}));
}

TEST_F(GameResetHelperTest, MissingDirectoryIsLeftAlone)
{
    EXPECT_NO_THROW(GameResetHelper::clean(sandbox / "nowhere", L"*"));
}

} // namespace
