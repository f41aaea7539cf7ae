/*
 * Runs a small helper program through ProcessManager and checks exit codes, log lines, completion
 * calls and what the started program receives from its parent. Each test hands over a ProcessCall
 * whose callback writes into a Completions record, then compares that record and a captured log
 * with exact expected lists, so an extra call or message fails as surely as a missing one. Waiting
 * and non-waiting starts complete on the calling thread, threaded starts on another, which is why
 * the record takes a lock. The identifier counter is shared by the whole process, so tests compare
 * identifiers relative to each other, except for one that runs in a new process.
 */
#include "system/ProcessManager.h"

#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace fs = boost::filesystem;
using Vantor::ProcessCall;
using Vantor::ProcessManager;
using Vantor::test::LogCapture;
using Vantor::test::TestSandbox;
using Vantor::test::waitFor;
using namespace std::chrono_literals;

namespace {

// The helper's first argument selects what it does: "exit" with a code, "signal" with a number,
// "sleep", "write" with a file and arguments, or "inherited" with a file.
const std::string kChild = VANTOR_CHILD_PATH;

struct Completion {
    int32_t id;
    int32_t result;
    std::thread::id thread;
    // Memberwise equality lets a test compare whole vectors, which checks the number of calls,
    // identifiers, results and threads in one expectation.
    bool operator==(const Completion&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Completion; without it a failed comparison would print raw bytes.
void PrintTo(const Completion& completion, std::ostream* out)
{
    *out << "(id " << completion.id << ", result " << completion.result << ", thread " << completion.thread << ")";
}

// Records every onEnded call with the thread it came on. The record outlives
// this object, so a completion arriving after a failed test harms nothing.
class Completions {
public:
    std::function<void(int32_t, int32_t)> callback() const
    {
        // The lambda holds a copy of the shared pointer rather than `this`, so the mutex and the
        // vector live as long as any copy of the callback.
        return [state = state_](int32_t id, int32_t result) {
            std::lock_guard<std::mutex> guard(state->mutex);
            state->calls.push_back({id, result, std::this_thread::get_id()});
            state->arrived.notify_all();
        };
    }

    // The calls so far, once there are at least `count` of them (or after 10 s).
    std::vector<Completion> await(size_t count) const
    {
        std::unique_lock<std::mutex> guard(state_->mutex);
        // With a count of 0 the condition holds at once, so await(0) is a snapshot that proves a
        // completion had already run. After a timeout the list is shorter than asked for, so
        // callers must check its size before indexing.
        state_->arrived.wait_for(guard, 10s, [&] { return state_->calls.size() >= count; });
        return state_->calls;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<Completion> calls;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// INFO messages without the logger's own first line.
std::vector<std::string> infoMessages(const LogCapture& log)
{
    std::vector<std::string> messages = log.messages("INFO ");
    std::erase_if(messages, [](const std::string& m) { return m.find("NEW VANTOR INSTANCE") != std::string::npos; });
    return messages;
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie); nothing once the
// process is gone for good.
std::optional<char> processState(int32_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The program name stands in parentheses and may itself contain spaces or parentheses, so the
    // search runs from the end. For "12 (a) b) S 1" the last ") " is at index 8 and the state is
    // the 'S' at index 10. A file that could not be opened leaves the text empty and ends in the
    // nullopt branch.
    const size_t end = text.rfind(") ");
    if (end == std::string::npos || end + 2 >= text.size())
        return std::nullopt;
    return text[end + 2];
}

ProcessManager& manager()
{
    return *ProcessManager::getInstance();
}

TEST(ProcessManagerTest, WaitingGivesTheExitCodeAndLogsWhatWentWrong)
{
    TestSandbox sandbox;
    const std::string missing = (sandbox / "no-such-program").string();
    const std::string notExecutable = sandbox.writeFile("not-executable", "just text").string();
    // The two lambdas build the exact log lines. A program that cannot be started must produce
    // both, the return value -1 first and the errno value second.
    const auto returned = [](const std::string& program, int value) {
        return "Valeur de retour de l'executable " + program + " : " + std::to_string(value);
    };
    const auto impossible = [](const std::string& program, int error) {
        return "Impossible d'executer le process " + program + " : " + std::to_string(error);
    };
    const struct {
        const char* what;
        std::string executable;
        std::vector<std::string> arguments;
        // A program ended by a signal is reported as 128 plus the signal number, so SIGTERM (15 on
        // Linux) gives 143. Failing to start gives -1, which no exit code from 0 to 255 can equal.
        int32_t result;
        std::vector<std::string> errors;
    } cases[] = {
        {"success", kChild, {"exit", "0"}, 0, {}},
        {"failure code", kChild, {"exit", "3"}, 3, {returned(kChild, 3)}},
        {"highest code", kChild, {"exit", "255"}, 255, {returned(kChild, 255)}},
        {"ended by a signal", kChild, {"signal", std::to_string(SIGTERM)}, 128 + SIGTERM,
         {returned(kChild, 128 + SIGTERM)}},
        {"missing program", missing, {}, -1, {returned(missing, -1), impossible(missing, ENOENT)}},
        {"file without execute permission", notExecutable, {}, -1,
         {returned(notExecutable, -1), impossible(notExecutable, EACCES)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own log file and its own record, so messages and calls from earlier
        // cases cannot satisfy or spoil the exact comparisons.
        LogCapture log(sandbox / (std::string(c.what) + ".log"));
        Completions completions;
        EXPECT_EQ(manager().runProcessAndWait({41, c.executable, c.arguments, completions.callback()}), c.result);
        EXPECT_EQ(completions.await(0), (std::vector<Completion>{{41, c.result, std::this_thread::get_id()}}))
            << "once, before returning, on the calling thread";
        EXPECT_EQ(log.messages("ERROR"), c.errors);
        EXPECT_EQ(infoMessages(log), std::vector<std::string>{});
    }
}

TEST(ProcessManagerTest, CompletionRunsOnlyWithAnIdOfZeroOrMore)
{
    // Zero is the boundary: 0 and 1 must produce one call, -1 and -42 none, while the exit code
    // comes back in all four cases.
    for (const int32_t id : {-1, -42, 0, 1}) {
        SCOPED_TRACE(id);
        Completions completions;
        EXPECT_EQ(manager().runProcessAndWait({id, kChild, {"exit", "0"}, completions.callback()}), 0);
        EXPECT_EQ(completions.await(0).size(), id >= 0 ? 1u : 0u);
    }
    EXPECT_EQ(manager().runProcessAndWait({1, kChild, {"exit", "6"}, nullptr}), 6) << "no completion at all";
}

TEST(ProcessManagerTest, StartingWithoutWaitingReturnsWhileTheProgramRunsAndLeavesNoZombie)
{
    TestSandbox sandbox;
    LogCapture log(sandbox / "vantor.log");
    Completions completions;
    // The long sleep keeps the program alive while it is inspected. Without waiting there is no
    // exit code yet, so the completion carries the process identifier as its result.
    const int32_t pid = manager().startProcess({7, kChild, {"sleep", "60000"}, completions.callback()});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(completions.await(0), (std::vector<Completion>{{7, pid, std::this_thread::get_id()}}));
    EXPECT_EQ(infoMessages(log), std::vector<std::string>{"pid de l'executable " + kChild + " : " + std::to_string(pid)});
    EXPECT_EQ(log.messages("ERROR"), std::vector<std::string>{});

    // The identifier is the program's own process, not a shell around it.
    EXPECT_TRUE(fs::equivalent("/proc/" + std::to_string(pid) + "/exe", kChild));
    // A zombie still has a stat entry, so having a state is not enough: 'Z' would mean the program
    // had already ended.
    const std::optional<char> state = processState(pid);
    ASSERT_TRUE(state);
    EXPECT_NE(*state, 'Z');

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // The test never waits for the child itself. The entry disappears only once the ended process
    // has been reaped, so this passes only if that happens without the caller's help.
    EXPECT_TRUE(waitFor([&] { return !processState(pid); }, 10s)) << "ended but never reaped";
}

TEST(ProcessManagerTest, StartingAMissingProgramWithoutWaitingGivesMinusOne)
{
    TestSandbox sandbox;
    LogCapture log(sandbox / "vantor.log");
    const std::string missing = (sandbox / "no-such-program").string();
    Completions completions;
    EXPECT_EQ(manager().startProcess({3, missing, {}, completions.callback()}), -1);
    EXPECT_EQ(completions.await(0), (std::vector<Completion>{{3, -1, std::this_thread::get_id()}}));
    // The failed start still logs its identifier line and still calls the completion, both with
    // -1.
    EXPECT_EQ(infoMessages(log), std::vector<std::string>{"pid de l'executable " + missing + " : -1"});
    EXPECT_EQ(log.messages("ERROR"), std::vector<std::string>{}) << "only a waiting start reports errors";
}

TEST(ProcessManagerTest, ArgumentsArriveExactlyAsGiven)
{
    TestSandbox sandbox;
    // Each value would change if the command went through a shell or were joined and split again:
    // the empty string would vanish, the padding would be trimmed, `$HOME` would expand and the
    // semicolon would start a second command.
    const std::vector<std::string> arguments{
        "two words", "", "  padded  ", "quote \" and 'single'", "back\\slash\\", "$HOME `id` *.txt; exit 9", "-x",
        "line\nbreak", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"};
    // The helper's output is compared as each argument followed by a NUL. An argument cannot
    // contain a NUL, so the boundaries are unambiguous, and the empty argument shows up as a NUL
    // of its own.
    std::string expected;
    for (const std::string& argument : arguments)
        expected += argument + '\0';

    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "waiting" : "not waiting");
        // The two passes use different files; otherwise the one left by the waiting pass would
        // satisfy the existence check of the second.
        const fs::path written = sandbox / (wait ? "waiting.out" : "not-waiting.out");
        std::vector<std::string> command{"write", written.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        if (wait) {
            EXPECT_EQ(manager().runProcessAndWait({0, kChild, command, nullptr}), 0);
        } else {
            const int32_t pid = manager().startProcess({0, kChild, command, nullptr});
            ASSERT_GT(pid, 0);
            // Existence only shows that the file was created. The wait for the process to
            // disappear, which follows, is what makes the content complete before it is read.
            ASSERT_TRUE(waitFor([&] { return fs::exists(written); }, 10s));
            EXPECT_TRUE(waitFor([&] { return !processState(pid); }, 10s)) << "ended but never reaped";
        }
        EXPECT_EQ(Vantor::test::readFile(written), expected);
    }
}

TEST(ProcessManagerTest, OnlyProgramsWithoutADirectoryAreLookedUpOnTheSearchPath)
{
    TestSandbox sandbox;
    const fs::path bin = sandbox / "bin";
    const fs::path elsewhere = sandbox / "elsewhere";
    fs::create_directories(bin);
    fs::create_directories(elsewhere);
    fs::copy_file(kChild, bin / "vantor-path-child");
    // Each failing case puts the program where a wrong lookup would find it: the bare name lies in
    // the current directory, and "bin/vantor-path-child" exists below the search path directory. A
    // result of 5 means the program ran, -1 that it was not found.
    const struct {
        const char* what;
        std::string executable;
        fs::path searchPath; // the only directory on it
        fs::path currentDirectory;
        int32_t result;
    } cases[] = {
        {"bare name on the search path", "vantor-path-child", bin, elsewhere, 5},
        {"bare name not on the search path", "vantor-path-child", elsewhere, bin, -1},
        {"directory part, from the current directory", "bin/vantor-path-child", elsewhere, sandbox.path(), 5},
        {"directory part, never searched", "bin/vantor-path-child", sandbox.path(), elsewhere, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vantor::test::ScopedEnvironment environment;
        environment.set("PATH", c.searchPath.string());
        Vantor::test::ScopedCurrentDirectory current(c.currentDirectory);
        EXPECT_EQ(manager().runProcessAndWait({0, c.executable, {"exit", "5"}, nullptr}), c.result);
    }
}

TEST(ProcessManagerTest, StartedProgramsInheritNeitherDescriptorsNorSignalSettings)
{
    TestSandbox sandbox;
    // What a library might leave behind: a descriptor without close-on-exec,
    // an ignored SIGPIPE, a blocked signal on the starting thread.
    int leaky[2];
    // Plain pipe() sets no close-on-exec flag, so both ends would survive into an executed
    // program.
    ASSERT_EQ(::pipe(leaky), 0);
    struct sigaction ignore {};
    struct sigaction previousAction {};
    // An ignored signal stays ignored across exec, whereas a handler would be reset to the
    // default; only SIG_IGN can show the inheritance.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previousAction), 0);
    sigset_t blocked;
    sigset_t previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

    const fs::path ours = sandbox / "ours.out";
    // Both outcomes are stored and checked only after the mask, the signal action and the
    // descriptors have been put back, so the expectations run under normal settings.
    const int32_t result = manager().runProcessAndWait({0, kChild, {"inherited", ours.string()}, nullptr});
    // The same state handed through a plain fork and exec, to show the
    // helper sees what it is asked about.
    const fs::path plain = sandbox / "plain.out";
    std::optional<int> plainResult;
    {
        Vantor::test::ChildProcess child(kChild, {"inherited", plain.string()}, {});
        plainResult = child.wait(10s);
    }

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previousAction, nullptr);
    ::close(leaky[0]);
    ::close(leaky[1]);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(Vantor::test::readFile(ours), "");
    // An empty optional, meaning no exit within the 10 seconds, compares unequal to 0 and fails
    // here as well.
    EXPECT_EQ(plainResult, 0);
    const std::string seen = Vantor::test::readFile(plain);
    // The newline added in the search keeps a number from matching the start of a longer one: "fd
    // 5" must not be satisfied by "fd 53".
    for (const std::string& line : {"fd " + std::to_string(leaky[0]), "ignored " + std::to_string(SIGPIPE),
                                    "blocked " + std::to_string(SIGUSR1)})
        EXPECT_NE(seen.find(line + "\n"), std::string::npos) << line << " missing from:\n" << seen;
}

TEST(ProcessManagerTest, ThreadedStartsTakeConsecutiveIdentifiersAndReportOnTheirOwnThreads)
{
    TestSandbox sandbox;
    LogCapture log(sandbox / "vantor.log");
    Completions completions;
    const ProcessCall call{777, kChild, {"exit", "4"}, completions.callback()};
    const int32_t first = manager().startProcessThread(call);
    // Taking an identifier directly between the two starts shows that both routes draw on one
    // counter: if the first start gets 8, this gets 9 and the second start 10. The identifier 777
    // in the call is replaced.
    const int32_t taken = ProcessManager::nextProcessId();
    const int32_t second = manager().startProcessThread(call);
    EXPECT_EQ(taken, first + 1);
    EXPECT_EQ(second, first + 2);

    std::vector<Completion> calls = completions.await(2);
    ASSERT_EQ(calls.size(), 2u);
    // The two threads may finish in either order, so the calls are sorted by identifier before
    // being matched to their starts.
    std::sort(calls.begin(), calls.end(), [](const Completion& a, const Completion& b) { return a.id < b.id; });
    EXPECT_EQ(calls[0].id, first) << "the new identifier, not the call's";
    EXPECT_EQ(calls[1].id, second);
    for (const Completion& completion : calls) {
        EXPECT_EQ(completion.result, 4);
        // The two completion threads are not compared with each other, because the id of a
        // finished thread may be reused.
        EXPECT_NE(completion.thread, std::this_thread::get_id());
    }
    const std::string line = "Valeur de retour de l'executable " + kChild + " : 4";
    // Both lines are identical, so the order in which the threads logged them does not matter.
    EXPECT_EQ(log.messages("ERROR"), (std::vector<std::string>{line, line}));
}

// Two threaded starts with one identifier taken between them; prints the
// three identifiers and ends the process.
[[noreturn]] void reportFirstIdentifiersAndExit()
{
    Completions completions;
    const ProcessCall call{0, kChild, {"exit", "0"}, completions.callback()};
    const int32_t first = manager().startProcessThread(call);
    const int32_t taken = ProcessManager::nextProcessId();
    const int32_t second = manager().startProcessThread(call);
    // Both completions must arrive before the exit, which would otherwise cut off the threads
    // still waiting for their programs.
    completions.await(2);
    // The text goes to stderr because that is the stream EXPECT_EXIT matches against its pattern.
    std::fprintf(stderr, "ids %d %d %d\n", first, taken, second);
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(ProcessManagerTest, AFreshProcessNumbersItsStartsFromOne)
{
    // The counter belongs to the whole process and the other tests move it:
    // the check runs in a new process of this program that does only this.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style executes the test binary again instead of only forking, so the
    // counter starts afresh; a plain fork would inherit the value the other tests had reached.
    EXPECT_EXIT(reportFirstIdentifiersAndExit(),
                ::testing::ExitedWithCode(0), "ids 1 2 3");
}

TEST(ProcessManagerTest, IdentifiersStayDistinctWhenTakenFromManyThreads)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 20000;
    std::vector<std::vector<int32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    // Each thread appends only to its own vector, so no lock is needed around the appends. The
    // outer vector has its full size beforehand and never reallocates, which keeps the captured
    // references valid.
    for (auto& ids : taken) {
        threads.emplace_back([&ids] {
            for (int i = 0; i < kEach; ++i)
                ids.push_back(ProcessManager::nextProcessId());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int32_t> all;
    for (const auto& ids : taken)
        all.insert(all.end(), ids.begin(), ids.end());
    // Sorting brings equal identifiers next to each other, where adjacent_find can see them.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an identifier was given twice";
    // For distinct values, a span equal to their number leaves no room for a gap: 80000
    // identifiers starting at 5 must end at 80004. Nothing else may take identifiers while the
    // threads run.
    EXPECT_EQ(all.back() - all.front() + 1, kThreads * kEach) << "an identifier was skipped";
}

} // namespace
