/*
 * Checks that a move succeeds only when the target name is free. Each row describes a small tree
 * and one move; the test builds the tree, takes a snapshot, moves, and compares a second snapshot
 * with the expected one. For a refused move that is the first snapshot unchanged, so neither the
 * source nor what stood at the target may be touched.
 */
#include "platform/MoveWithoutReplacing.h"

#include "platform/PathEncoding.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <map>

namespace fs = boost::filesystem;
using namespace Vantor::platform;

namespace {

struct MoveCase {
    const char* name;
    std::map<std::wstring, std::string> before; // name -> content; "/" a directory
    std::wstring from;
    std::wstring to;
    bool moved;
};

std::ostream& operator<<(std::ostream& out, const MoveCase& c)
{
    return out << c.name;
}

const MoveCase MOVE_CASES[] = {
    {"FileToAFreeNameBeyondAscii", {{L"game.pak", "game"}}, L"game.pak", L"donn\u00e9es \u65e5\u672c.pak", true},
    {"FileOntoAnExistingFile", {{L"game.pak", "new"}, {L"old.pak", "old"}}, L"game.pak", L"old.pak", false},
    {"FileOntoAnExistingDirectory", {{L"game.pak", "new"}, {L"old", "/"}}, L"game.pak", L"old", false},
    {"Directory", {{L"game", "/"}, {L"game/file", "inside"}}, L"game", L"game.old", true},
    {"MissingSource", {{L"other", "other"}}, L"game.pak", L"moved.pak", false},
};

class MoveWithoutReplacingTest : public ::testing::TestWithParam<MoveCase> {
protected:
    MoveWithoutReplacingTest() { initialisePathEncoding(); }

    Vantor::test::TestSandbox sandbox;
};

// A move either happens whole or leaves everything as it was.
TEST_P(MoveWithoutReplacingTest, MovesOnlyToAFreeName)
{
    const MoveCase& c = GetParam();
    // The map is walked in name order, so "game" is created as a directory before "game/file" is
    // written into it.
    for (const auto& [name, content] : c.before) {
        if (content == "/")
            fs::create_directory(sandbox / name);
        else
            sandbox.writeFile(name, content);
    }
    const auto before = Vantor::test::treeSnapshot(sandbox.path());

    boost::system::error_code error;
    EXPECT_EQ(moveWithoutReplacing(sandbox / c.from, sandbox / c.to, error), c.moved);
    // The error must agree with the result: set when the move is refused, clear when it succeeds.
    EXPECT_EQ(static_cast<bool>(error), !c.moved) << error.message();

    auto expected = before;
    if (c.moved) {
        const std::string from = Vantor::test::utf8Path(c.from);
        const std::string to = Vantor::test::utf8Path(c.to);
        expected.clear();
        // Renames the source and all below it: "game/file" starts with "game", so it becomes
        // "game.old" plus "/file". The match is on plain text, so a row that moves must hold no
        // other entry starting with the source name.
        for (const auto& [name, content] : before)
            expected[name.compare(0, from.size(), from) == 0 ? to + name.substr(from.size()) : name] = content;
    }
    EXPECT_EQ(Vantor::test::treeSnapshot(sandbox.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(MoveWithoutReplacing, MoveWithoutReplacingTest, ::testing::ValuesIn(MOVE_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
