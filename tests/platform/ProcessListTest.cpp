// Files told apart by identity, and the running processes by the file they
// run from.
#include "platform/ExecutablePath.h"
#include "platform/PathEncoding.h"
#include "platform/ProcessList.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using namespace Vantor::platform;

namespace {

class ProcessListTest : public ::testing::Test {
protected:
    ProcessListTest() { initialisePathEncoding(); }

    Vantor::test::TestSandbox sandbox;
};

TEST_F(ProcessListTest, TheCallingProcessIsVisited)
{
    const auto self = fileIdentity(currentExecutablePath());
    // Needed before the comparison below: an empty identity could match a process whose own file
    // cannot be identified.
    ASSERT_TRUE(self);
    int visited = 0;
    int fromThisProgram = 0;
    EXPECT_TRUE(forEachRunningProcess([&](RunningProcess& process) {
        ++visited;
        if (process.executableIdentity() == self)
            ++fromThisProgram;
    }));
    EXPECT_GE(visited, 1);
    // At least one, not exactly one, since other copies of this test program may be running at the
    // same time.
    EXPECT_GE(fromThisProgram, 1);
}

TEST_F(ProcessListTest, FileIdentityFollowsTheFileNotItsName)
{
    const fs::path file = sandbox.writeFile("b", "b");
    // Holds the same content as the first file, so equal bytes alone must not make two files
    // identical.
    const fs::path other = sandbox.writeFile("c", "b");
    // Must exist for the detour through "a/.." to resolve on systems that look up each part of a
    // path.
    fs::create_directory(sandbox / "a");

    const auto identity = fileIdentity(file);
    ASSERT_TRUE(identity);
    EXPECT_EQ(fileIdentity(sandbox / "a" / ".." / "b"), identity);
    EXPECT_NE(fileIdentity(other), identity);
    EXPECT_EQ(fileIdentity(sandbox / "missing"), std::nullopt);
}

} // namespace
