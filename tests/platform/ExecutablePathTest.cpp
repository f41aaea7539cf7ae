/*
 * Checks that a program can name the file it runs from, first for the test process itself and then
 * for a probe it starts. The probe leaves its answer as a single line of UTF-8 in a sandbox file,
 * which is read once the probe has returned 0.
 */
#include "platform/ExecutablePath.h"

#include "platform/PathEncoding.h"
#include "platform/ProcessList.h"
#include "support/PlatformProbeClient.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using namespace Vantor::platform;

namespace {

class ExecutablePathTest : public ::testing::Test {
protected:
    ExecutablePathTest() { initialisePathEncoding(); }

    Vantor::test::TestSandbox sandbox;
};

TEST_F(ExecutablePathTest, NamesTheRunningProgram)
{
    const fs::path self = currentExecutablePath();
    EXPECT_TRUE(self.is_absolute()) << Vantor::test::utf8Path(self);
    EXPECT_TRUE(fs::is_regular_file(self)) << Vantor::test::utf8Path(self);
}

// The probe, started from a path we chose, tells its own: the same file.
TEST_F(ExecutablePathTest, AStartedProgramFindsItsOwnFile)
{
    const fs::path out = sandbox / "executable";
    ASSERT_EQ(Vantor::test::runPlatformProbe({"executable", Vantor::test::utf8Path(out)}), 0);
    const std::vector<std::string> lines = Vantor::test::readLines(out);
    ASSERT_EQ(lines.size(), 1u);
    const fs::path told = Vantor::test::pathFromUtf8(lines[0]);
    EXPECT_TRUE(told.is_absolute()) << lines[0];
    const auto identity = fileIdentity(told);
    // Identities are compared, not paths, because one file can be spelled in several ways. This
    // one must exist first: two empty identities would also be equal.
    ASSERT_TRUE(identity) << lines[0];
    EXPECT_EQ(identity, fileIdentity(Vantor::test::platformProbePath()));
}

} // namespace
