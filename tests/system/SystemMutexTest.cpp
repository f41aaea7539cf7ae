/*
 * Checks the per-game lock between real processes: each probe is a child that tries for the lock
 * as it starts, answers with one line, and releases it on request or dies with it. The fixture
 * gives the children one shared runtime directory, where the lock files appear, and a working
 * directory apart from the program's own, so that the places of lock and log can be told from the
 * start directory. The last test calls SystemManager in the test process itself and takes no lock.
 */
#include "system/SystemManager.h"

#include "core/config/VantorConfiguration.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <cstdlib>
#include <sys/stat.h>

namespace fs = boost::filesystem;
using Vantor::SystemManager;

namespace {

// A real second instance: the probe program started from a copy in the
// sandbox, so its log file lands there.
class Instance {
public:
    Instance(const fs::path& program, const std::string& gameName, const fs::path& runtimeDirectory,
             const fs::path& workingDirectory)
        : child_(program, {"lock", gameName}, {workingDirectory, {{"XDG_RUNTIME_DIR", runtimeDirectory.string()}}})
    {
        // Waiting for the first line means the attempt is over when the constructor returns, so
        // instances started one after another cannot race. A probe that says nothing gives an
        // empty answer, which equals neither "acquired" nor "refused".
        answer_ = child_.readLine().value_or("");
    }

    const std::string& answer() const { return answer_; }
    std::string release()
    {
        child_.writeLine("release");
        return child_.readLine().value_or("");
    }
    void kill()
    {
        // SIGKILL cannot be caught, so the probe gets no chance to release anything. The wait
        // keeps the next instance from starting while the killed one may still hold the lock.
        child_.kill(SIGKILL);
        child_.wait(std::chrono::seconds(10));
    }

private:
    Vantor::test::ChildProcess child_;
    std::string answer_;
};

class SystemMutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        fs::create_directories(elsewhere);
        fs::create_directories(program.parent_path());
        fs::copy_file(VANTOR_PROBE_PATH, program);
    }

    Instance start(const std::string& gameName = "kelto2") { return {program, gameName, runtime, elsewhere}; }

    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    Vantor::test::TestSandbox sandbox;
    fs::path runtime = sandbox / "runtime";
    fs::path elsewhere = sandbox / "elsewhere";
    fs::path program = sandbox / "bin" / "vantor_probe";
};

TEST_F(SystemMutexTest, SecondInstanceIsRefusedUntilTheFirstDies)
{
    Instance first = start();
    ASSERT_EQ(first.answer(), "acquired");
    Instance second = start();
    EXPECT_EQ(second.answer(), "refused");

    first.kill(); // no chance to clean up: the system must free the lock
    Instance third = start();
    EXPECT_EQ(third.answer(), "acquired");
}

TEST_F(SystemMutexTest, ReleaseLetsAnotherInstanceIn)
{
    Instance first = start();
    ASSERT_EQ(first.answer(), "acquired");
    EXPECT_EQ(first.release(), "released");
    Instance second = start();
    EXPECT_EQ(second.answer(), "acquired");
}

TEST_F(SystemMutexTest, LocksArePerGameWithUtf8Names)
{
    Instance kelto = start("kelto2");
    // Two bytes, C3 A9, make one letter in UTF-8, and the same two bytes are expected in the lock
    // file's name below. The escape ends before the l because l is no hexadecimal digit.
    Instance other = start("k\xC3\xA9lto");
    EXPECT_EQ(kelto.answer(), "acquired");
    EXPECT_EQ(other.answer(), "acquired");
    EXPECT_TRUE(fs::exists(runtime / "com.orvane.kelto2.lock"));
    EXPECT_TRUE(fs::exists(runtime / "com.orvane.k\xC3\xA9lto.lock"));
}

TEST_F(SystemMutexTest, LogLandsNextToTheExecutableWhateverTheStartDirectory)
{
    {
        Instance instance = start();
        ASSERT_EQ(instance.answer(), "acquired");
    }
    EXPECT_FALSE(fs::exists(elsewhere / "vantor.log"));
    const std::string log = Vantor::test::readFile(program.parent_path() / "vantor.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    EXPECT_EQ(log.find('\r'), std::string::npos) << "lines end with LF only here";

    // Level names are padded to five characters, as in "INFO ". Groups 1 to 4 are level, month,
    // day and hour; group 5 is the message, which the loop collects.
    const std::regex lineShape(R"(^(ERROR|WARN |INFO |DEBUG|TRACE) \[\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-)"
                               R"((0[1-9]|[12]\d|3[01]) ([01]\d|2[0-3]):[0-5]\d:[0-5]\d\]\([A-Za-z]+\.cpp:\d+\) (.*)$)");
    std::vector<std::string> messages;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, lineShape)) << line;
        messages.push_back(parts[5]);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "########################### NEW VANTOR INSTANCE ###########################",
                            "Lock com.orvane.kelto2.lock : acquired"}));
}

TEST(SystemMutex, NameAndReleaseWithoutLock)
{
    Vantor::test::TestSandbox sandbox;
    Vantor::test::LogCapture log(sandbox / "vantor.log");
    EXPECT_EQ(SystemManager::systemMutexName(), L"com.orvane.kelto2.lock");
    // The configuration is shared by the whole process, so the default name has to be checked
    // before this line changes it.
    Vantor::VantorConfiguration::getInstance()->setProperty(L"GAME_INTERNAL_NAME", L"{%GAME_NAME%}");
    EXPECT_EQ(SystemManager::systemMutexName(), L"com.orvane.{%GAME_NAME%}.lock") << "the raw value, not expanded";
    EXPECT_FALSE(SystemManager::releaseSystemMutex());
}

} // namespace
