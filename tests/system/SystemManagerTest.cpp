/*
 * Checks that running programs are found and killed by the identity of their executable file
 * rather than by the text of its path. Tests install copies of a helper in a sandbox, start them,
 * and then query or kill by path while links, renames and removals change what that path names.
 * Each started child is held by a pointer for the rest of the test and serves as the independent
 * witness of whether it was really stopped.
 */
#include "system/SystemManager.h"

#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace fs = boost::filesystem;
using Vantor::SystemManager;
using Vantor::test::ChildProcess;
using Vantor::test::LogCapture;
using namespace std::chrono_literals;

namespace {

// Every program here is a copy of the helper inside the sandbox: no path a
// test names can ever match the test program itself.
class SystemManagerTest : public ::testing::Test {
protected:
    fs::path install(const fs::path& relative)
    {
        const fs::path target = sandbox / relative;
        fs::create_directories(target.parent_path());
        // Copying gives each target its own file with the same bytes, unlike a link. The copy
        // fails if the target exists, so a path can be installed again only after its file has
        // been moved or removed.
        fs::copy_file(VANTOR_CHILD_PATH, target);
        return target;
    }

    std::unique_ptr<ChildProcess> run(const fs::path& program)
    {
        auto child = std::make_unique<ChildProcess>(program, std::vector<std::string>{"stay"}, ChildProcess::Options{});
        // Waiting for this line ensures the child has already executed the helper. Between fork
        // and exec it would still be running the test program's file and no lookup by path would
        // match it.
        EXPECT_EQ(child->readLine(), "ready");
        return child;
    }

    // A wait of zero returns an empty result while the child has not ended, so this asks without
    // blocking.
    static bool stillRunning(ChildProcess& child) { return !child.wait(0ms); }

    static std::vector<std::string> infoMessages(const LogCapture& log)
    {
        std::vector<std::string> messages = log.messages("INFO ");
        std::erase_if(messages, [](const std::string& m) { return m.find("NEW VANTOR INSTANCE") != std::string::npos; });
        return messages;
    }

    Vantor::test::TestSandbox sandbox;
};

TEST_F(SystemManagerTest, ProcessesAreMatchedByTheFileTheyRunNotByThePathText)
{
    const fs::path program = install("bin/vantor_child");
    const fs::path copy = install("other/vantor_child");
    // A symbolic link resolves to the program's file and a hard link is a second name for it, so
    // both must match; the installed copy is a separate file and must not.
    fs::create_symlink(program, sandbox / "symbolic");
    fs::create_hard_link(program, sandbox / "hard");
    const auto child = run(program);

    const struct {
        const char* what;
        fs::path path;
        bool running;
    } cases[] = {
        {"the path it was started from", program, true},
        {"another spelling of that path", sandbox / "other" / ".." / "bin" / "." / "vantor_child", true},
        {"a symbolic link to the file", sandbox / "symbolic", true},
        {"a hard link to the file", sandbox / "hard", true},
        {"a copy of the same bytes at another path", copy, false},
        {"a path without a file", sandbox / "missing", false},
        {"the directory of the file", program.parent_path(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemManager::isProcessRunning(c.path), c.running) << c.what;
}

TEST_F(SystemManagerTest, AFileMovedOrRemovedAfterTheStartIsJudgedByTheFileItself)
{
    LogCapture log(sandbox / "vantor.log");
    const fs::path program = install("bin/vantor_child");
    const fs::path moved = sandbox / "moved";
    const auto child = run(program);

    fs::rename(program, moved);
    EXPECT_TRUE(SystemManager::isProcessRunning(moved)) << "renamed: still the same file";
    EXPECT_FALSE(SystemManager::isProcessRunning(program)) << "the old name names nothing";
    // The renamed file still exists and is still being executed, so the newly installed one is a
    // different file although it has the child's original path.
    install("bin/vantor_child");
    EXPECT_FALSE(SystemManager::isProcessRunning(program)) << "a new file at the old path is another file";

    fs::remove(moved);
    EXPECT_FALSE(SystemManager::isProcessRunning(moved)) << "removed: the process still runs, but no path names its file";
    // Finding nothing to stop counts as success, so the return value alone does not show that a
    // process was killed; the child's state and the logged counts do.
    EXPECT_TRUE(SystemManager::killProcesses(moved));
    EXPECT_TRUE(stillRunning(*child));
    EXPECT_EQ(infoMessages(log), std::vector<std::string>{"Process " + moved.string() + " : 0 found, 0 stopped"});
}

TEST_F(SystemManagerTest, KillProcessesEndsEveryProcessOfThatFileAndNoOther)
{
    LogCapture log(sandbox / "vantor.log");
    const fs::path program = install("bin/vantor_child");
    const fs::path other = install("other/vantor_child");
    // Two processes share one file, which shows that killing does not stop at the first match.
    const auto first = run(program);
    const auto second = run(program);
    const auto bystander = run(other);

    EXPECT_TRUE(SystemManager::killProcesses(program));
    // The child object reports death by a signal as the negative signal number, unlike the 128
    // plus number that ProcessManager returns.
    EXPECT_EQ(first->wait(10s), -SIGKILL);
    EXPECT_EQ(second->wait(10s), -SIGKILL);
    EXPECT_TRUE(stillRunning(*bystander)) << "a copy at another path is left alone";
    EXPECT_FALSE(SystemManager::isProcessRunning(program));
    EXPECT_TRUE(SystemManager::isProcessRunning(other));
    // One line appears for each process killed, followed by a summary with both counts.
    EXPECT_EQ(infoMessages(log), (std::vector<std::string>{"KILLING PROCESS : 1", "KILLING PROCESS : 1",
                                                           "Process " + program.string() + " : 2 found, 2 stopped"}));
}

TEST_F(SystemManagerTest, KillingWhatDoesNotRunSucceedsWithNothingStopped)
{
    const fs::path idle = install("bin/vantor_child");
    // The first path has a file that nobody runs, the second has no file at all; both must give
    // the same result.
    for (const fs::path& path : {idle, sandbox / "missing"}) {
        SCOPED_TRACE(path.string());
        // The log is named after the path's last part, giving "vantor_child.log" and
        // "missing.log", so each pass reads only its own messages.
        LogCapture log(sandbox / (path.filename().string() + ".log"));
        EXPECT_TRUE(SystemManager::killProcesses(path));
        EXPECT_EQ(infoMessages(log), std::vector<std::string>{"Process " + path.string() + " : 0 found, 0 stopped"});
    }
}

TEST_F(SystemManagerTest, RestartSystemIsNotAvailable)
{
    LogCapture log(sandbox / "vantor.log");
    EXPECT_FALSE(SystemManager::restartSystem());
    // The refusal must also be logged as an error, exactly once, so a caller's false result can be
    // traced.
    EXPECT_EQ(log.messages("ERROR"), std::vector<std::string>{"Fonction restartSystem non implementee sur ce systeme"});
}

} // namespace
