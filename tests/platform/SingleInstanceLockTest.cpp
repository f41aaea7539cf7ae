#include "platform/SingleInstanceLock.h"

#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = boost::filesystem;
using Vantor::platform::SingleInstanceLock;

namespace {

// Each test gets its own runtime directory, so its lock files are its own.
class SingleInstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        previousRuntime_ = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        ::chmod(sandbox.path().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", sandbox.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (previousRuntime_)
            ::setenv("XDG_RUNTIME_DIR", previousRuntime_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    Vantor::test::TestSandbox sandbox;

private:
    std::optional<std::string> previousRuntime_;
};

TEST_F(SingleInstanceLockTest, OneHolderAtATimeAndFreedOnRelease)
{
    auto first = SingleInstanceLock::tryAcquire("com.orvane.kelto2.lock");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SingleInstanceLock::tryAcquire("com.orvane.kelto2.lock"), nullptr);
    EXPECT_NE(SingleInstanceLock::tryAcquire("com.orvane.other.lock"), nullptr);
    first.reset();
    EXPECT_NE(SingleInstanceLock::tryAcquire("com.orvane.kelto2.lock"), nullptr);
}

TEST_F(SingleInstanceLockTest, DistinctNamesAreDistinctLocks)
{
    // Pairs that a lossy conversion or a careless escape would merge: names
    // beyond ASCII that share their length and ASCII letters, the empty name
    // and the escape character, separators and their escaped spelling.
    const std::pair<std::string, std::string> pairs[] = {
        {"com.orvane.\u30b1\u30eb\u30c8.lock", "com.orvane.\u30b1\u30eb\u30b3.lock"},
        {"com.orvane.k\u00e9lto.lock", "com.orvane.k\u00e8lto.lock"},
        {"", "%"},
        {"a/b", "a%2Fb"},
        {"a\\b", "a%5Cb"},
    };
    for (const auto& [name, other] : pairs) {
        SCOPED_TRACE(name + " | " + other);
        auto held = SingleInstanceLock::tryAcquire(name);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(SingleInstanceLock::tryAcquire(name), nullptr);
        EXPECT_NE(SingleInstanceLock::tryAcquire(other), nullptr);
    }
}

TEST_F(SingleInstanceLockTest, NameNeverLeavesTheLockDirectory)
{
    auto lock = SingleInstanceLock::tryAcquire("../escape/..");
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(fs::exists(sandbox.path().parent_path() / "escape"));
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(sandbox.path())) {
        EXPECT_TRUE(fs::is_regular_file(entry.path()));
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(SingleInstanceLockTest, StartedProgramsDoNotInheritTheLock)
{
    auto lock = SingleInstanceLock::tryAcquire("inherit.lock");
    ASSERT_NE(lock, nullptr);
    // The child's copy of the lock lives until its exec; a close-on-exec pipe
    // tells when that has happened.
    int execDone[2];
    ASSERT_EQ(::pipe2(execDone, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    ::close(execDone[1]);
    char ignored;
    ASSERT_EQ(::read(execDone[0], &ignored, 1), 0);
    ::close(execDone[0]);
    lock.reset();
    // The child still runs, but the lock went with our descriptor.
    EXPECT_NE(SingleInstanceLock::tryAcquire("inherit.lock"), nullptr);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(SingleInstanceLockTest, SharedRuntimeDirectoryIsNotTrusted)
{
    // A directory others may write to is passed over for the private fallback.
    ::chmod(sandbox.path().c_str(), 0777);
    auto lock = SingleInstanceLock::tryAcquire("fallback.lock");
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(fs::exists(sandbox / "fallback.lock"));
    EXPECT_TRUE(fs::exists(fs::path("/tmp/vantor-" + std::to_string(::getuid())) / "fallback.lock"));
}

} // namespace
