// Programs started through the spawner, seen from the program started.
#include "platform/PathEncoding.h"
#include "platform/ProcessSpawner.h"
#include "support/PlatformProbeClient.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using namespace Vantor::platform;
using Vantor::test::platformProbePath;
using Vantor::test::utf8Path;

namespace {

// The constructor sets up the path encoding, so it is in place before a test body turns its first
// path into UTF-8.
class ProcessSpawnerTest : public ::testing::Test {
protected:
    ProcessSpawnerTest() { initialisePathEncoding(); }

    Vantor::test::TestSandbox sandbox;
};

class ExitCodeTest : public ProcessSpawnerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExitCodeTest, WaitingGivesTheExitCode)
{
    const SpawnResult result = spawnProcess({utf8Path(platformProbePath()), "exit", std::to_string(GetParam())},
                                            SpawnMode::Wait);
    EXPECT_EQ(result.value, GetParam());
    EXPECT_EQ(result.error, 0);
}

// 255 is the largest exit code a POSIX wait status can carry. Read as a signed byte it would turn
// into -1, which is the value a failed start gives.
INSTANTIATE_TEST_SUITE_P(ProcessSpawner, ExitCodeTest, ::testing::Values(0, 7, 255));

struct ArgumentCase {
    const char* name;
    std::string argument;
};

// GoogleTest prints a failing parameter through this operator, so the message shows the case's
// name instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ArgumentCase& c)
{
    return out << c.name;
}

// What a command line joined carelessly would split, merge, lose or expand.
const ArgumentCase ARGUMENT_CASES[] = {
    {"Plain", "plain"},
    {"WithSpaces", "with two spaces"},
    {"Empty", ""},
    {"EmbeddedQuotes", "say \"hi\" twice\""},
    {"TrailingBackslash", "C:\\Games\\Kelto\\"},
    {"BackslashesBeforeAQuote", "a\\\\\"b\\\"c"},
    {"BeyondAscii", "donn\u00e9es \u65e5\u672c"},
    {"VariableName", "%PATH%"},
};

class ArgumentTest : public ProcessSpawnerTest, public ::testing::WithParamInterface<ArgumentCase> {};

// Between two plain neighbours, so that an argument eating or splitting
// into its neighbours shows.
TEST_P(ArgumentTest, ArrivesExactly)
{
    const fs::path out = sandbox / "arguments";
    const std::string argument = GetParam().argument;
    // Waiting matters here: the probe has ended before its file is read, so the list is compared
    // as the probe left it.
    const SpawnResult result = spawnProcess(
        {utf8Path(platformProbePath()), "args", utf8Path(out), "before", argument, "after"}, SpawnMode::Wait);
    ASSERT_EQ(result.value, 0);
    EXPECT_EQ(Vantor::test::readLines(out), (std::vector<std::string>{"before", argument, "after"}));
}

// The name becomes part of the test's name, where GoogleTest takes letters, digits and
// underscores. A new case must keep to these and be unique.
INSTANTIATE_TEST_SUITE_P(ProcessSpawner, ArgumentTest, ::testing::ValuesIn(ARGUMENT_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(ProcessSpawnerTest, AMissingProgramIsAnError)
{
    // Both modes must report the failed start themselves. Without waiting there is no exit code to
    // look at later, so the error has to come back from the call.
    for (const SpawnMode mode : {SpawnMode::Wait, SpawnMode::NoWait}) {
        const SpawnResult result = spawnProcess({utf8Path(sandbox / "missing-program"), "exit", "0"}, mode);
        EXPECT_EQ(result.value, -1);
        EXPECT_NE(result.error, 0);
    }
}

TEST_F(ProcessSpawnerTest, NotWaitingGivesTheProcessWhileItRuns)
{
    const fs::path out = sandbox / "arguments";
    const SpawnResult result =
        spawnProcess({utf8Path(platformProbePath()), "args", utf8Path(out), "started"}, SpawnMode::NoWait);
    // Without waiting, the value stands for the started process and not for an exit code, so
    // success is a positive number.
    EXPECT_GT(result.value, 0);
    EXPECT_EQ(result.error, 0);
    // The call returns while the probe may still be starting, so reading the file straight away
    // would race with it.
    ASSERT_TRUE(Vantor::test::waitForFile(out));
    EXPECT_EQ(Vantor::test::readLines(out), std::vector<std::string>{"started"});
}

} // namespace
