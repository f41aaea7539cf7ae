// The single-instance lock between real processes, and the listing and
// killing of processes that ends its holder.
#include "platform/PathEncoding.h"
#include "platform/ProcessList.h"
#include "platform/ProcessSpawner.h"
#include "platform/SingleInstanceLock.h"
#include "support/PlatformProbeClient.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace fs = boost::filesystem;
using namespace Vantor::platform;
using Vantor::test::utf8Path;

namespace {

class SingleInstanceLockAcrossProcessesTest : public ::testing::Test {
protected:
    SingleInstanceLockAcrossProcessesTest() { initialisePathEncoding(); }

    // A name no other test uses, beyond ASCII as a game's may be.
    std::string lockName() const { return "vantor-test-\u30b1\u30eb\u30c8-" + sandbox.path().filename().string(); }

    // Ends every process running from that file; how many were ended.
    static int terminateProcessesOf(const fs::path& program)
    {
        const auto identity = fileIdentity(program);
        int ended = 0;
        EXPECT_TRUE(forEachRunningProcess([&](RunningProcess& process) {
            if (identity && process.executableIdentity() == identity && process.terminate())
                ++ended;
        }));
        return ended;
    }

    Vantor::test::TestSandbox sandbox;
};

// The holder runs from a copy of its own, so that only it is killed below,
// not the probes of tests running alongside.
TEST_F(SingleInstanceLockAcrossProcessesTest, HeldByAnotherProcessUntilItIsKilled)
{
    const fs::path holder = sandbox / ("holder" + Vantor::test::platformProbePath().extension().string());
    fs::copy_file(Vantor::test::platformProbePath(), holder);
    const fs::path ready = sandbox / "ready";
    const SpawnResult started =
        spawnProcess({utf8Path(holder), "hold-lock", lockName(), utf8Path(ready)}, SpawnMode::NoWait);
    ASSERT_GT(started.value, 0) << started.error;
    ASSERT_TRUE(Vantor::test::waitForFile(ready));

    EXPECT_EQ(SingleInstanceLock::tryAcquire(lockName()), nullptr);

    EXPECT_EQ(terminateProcessesOf(holder), 1);
    // The system frees the lock once the killed process is gone, which may
    // take a moment after the kill was accepted.
    EXPECT_TRUE(Vantor::test::waitFor([&] { return SingleInstanceLock::tryAcquire(lockName()) != nullptr; },
                                      std::chrono::minutes(1)));
    EXPECT_EQ(terminateProcessesOf(holder), 0);
}

TEST_F(SingleInstanceLockAcrossProcessesTest, DistinctNamesBeyondAsciiAreDistinctLocks)
{
    // Same length, same ASCII letters: a conversion through a code page
    // would make them one name.
    const std::pair<std::string, std::string> pairs[] = {
        {lockName() + "\u30b1\u30eb\u30c8", lockName() + "\u30b1\u30eb\u30b3"},
        {lockName() + "k\u00e9lto", lockName() + "k\u00e8lto"},
    };
    for (const auto& [name, other] : pairs) {
        SCOPED_TRACE(name + " | " + other);
        const auto held = SingleInstanceLock::tryAcquire(name);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(SingleInstanceLock::tryAcquire(name), nullptr);
        EXPECT_NE(SingleInstanceLock::tryAcquire(other), nullptr);
    }
}

} // namespace
