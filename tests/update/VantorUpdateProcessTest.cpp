/*
 * Tests how the updater replaces itself, in two halves. The first fetches a new program and its
 * signature to a temporary place beside the executable, verifies them and reports to listeners;
 * nginx serves the files, and the manager learns the address from a planning pass. The second
 * starts the temporary program, which renames itself over the real one and starts that. There
 * copies of this test binary play the updater's programs, and environment variables decide at
 * startup whether a copy goes on to its tests or only records its command line.
 */
#include "update/VantorUpdateProcess.h"

#include "core/AbstractUpdateError.h"
#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "net/NetDownloader.h"
#include "net/NetTestFixture.h"
#include "support/ChildProcess.h"
#include "support/FaultServer.h"
#include "support/LogCapture.h"
#include "support/NginxServer.h"
#include "support/RecordingUpdateListener.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"
#include "support/UpdateManagerSandbox.h"
#include "system/CodeSignature.h"
#include "system/FilesystemUtility.h"
#include "update/UpdateManager.h"
#include "update/VantorRestartHelper.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Restart tests start copies of this very program as the updater's
// temporary and real programs. A copy started with kArgvFileVariable set
// (and not asked to rename itself) only records how it was started, then
// ends before any test runs: its executable, a line feed, then each argument
// followed by a NUL byte.
constexpr const char* kArgvFileVariable = "VANTOR_SELF_UPDATE_ARGV_FILE";
// Holds the name the copy has to take. While it is set, a copy goes on to its tests even if
// kArgvFileVariable is set as well.
constexpr const char* kRenameVariable = "VANTOR_SELF_UPDATE_RENAME";
// The renaming copy is a process of its own, so it hands its result back through a file named
// here, and its log through the one named by the next variable.
constexpr const char* kResultVariable = "VANTOR_SELF_UPDATE_RESULT";
constexpr const char* kLogVariable = "VANTOR_SELF_UPDATE_LOG";

// The initializer of a namespace-scope variable runs before main(), and so before gtest starts. In
// an ordinary run it returns false at once; in a copy that should only record its start it never
// returns.
const bool startRecorded = [] {
    const char* file = std::getenv(kArgvFileVariable);
    if (file == nullptr || std::getenv(kRenameVariable) != nullptr)
        return false;
    std::string record;
    char executable[4096];
    // readlink() adds no terminating NUL and returns -1 on failure, so the path is appended by
    // length and stays empty if it could not be read.
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable);
    record.append(executable, length > 0 ? static_cast<size_t>(length) : 0);
    record += '\n';
    if (std::FILE* commandLine = std::fopen("/proc/self/cmdline", "rb")) {
        char buffer[4096];
        // Files under /proc report no useful size, so the command line is read until fread()
        // returns 0. The NUL bytes behind the arguments are already part of what the kernel
        // delivers.
        for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, commandLine)) > 0;)
            record.append(buffer, read);
        std::fclose(commandLine);
    }
    // The waiting test reads the file as soon as it exists. Writing under another name and
    // renaming afterwards makes the record appear complete in one step.
    const std::string aside = std::string(file) + ".part";
    if (std::FILE* out = std::fopen(aside.c_str(), "wb")) {
        std::fwrite(record.data(), 1, record.size(), out);
        std::fclose(out);
        std::rename(aside.c_str(), file);
    }
    // Ends the process without running destructors or exit handlers, which matters at a point
    // where other global objects may not have been constructed yet.
    std::_Exit(0);
}();

struct RecordedStart {
    std::string executable;
    std::vector<std::string> arguments; // without the program name
};

std::optional<RecordedStart> waitForRecordedStart(const fs::path& file)
{
    // Gives up with nullopt after 15 seconds. A record of /x/_vtr, a line feed and then _vtr,
    // --rename and Vantor, each followed by a NUL, yields the executable /x/_vtr and the arguments
    // --rename and Vantor.
    if (!test::waitFor([&] { return fs::exists(file); }, std::chrono::seconds(15)))
        return std::nullopt;
    const std::string record = test::readFile(file);
    RecordedStart start;
    const size_t lineEnd = record.find('\n');
    start.executable = record.substr(0, lineEnd);
    std::vector<std::string> all;
    for (size_t begin = lineEnd + 1; begin < record.size();) {
        const size_t end = record.find('\0', begin);
        all.push_back(record.substr(begin, end - begin));
        // If the last argument lacks its NUL, end is npos: substr() has then taken the rest of the
        // record, and begin is moved to its end so that the loop stops.
        begin = end == std::string::npos ? record.size() : end + 1;
    }
    // The first entry is the program name. An empty record has none to skip, and begin() + 1 would
    // then be past the end.
    if (!all.empty())
        start.arguments.assign(all.begin() + 1, all.end());
    return start;
}

// The INFO texts of another process's log file.
std::vector<std::string> infoMessages(const fs::path& logFile)
{
    std::vector<std::string> result;
    std::istringstream text(test::readFile(logFile));
    for (std::string line; std::getline(text, line);) {
        // The text begins after the first closing parenthesis and space that follow a "](", so
        // INFO, two spaces and [a](b) text gives text. A line without that pattern, or one of
        // another level, is dropped.
        const size_t message = line.find(") ", line.find("]("));
        if (line.rfind("INFO  ", 0) == 0 && message != std::string::npos)
            result.push_back(line.substr(message + 2));
    }
    return result;
}

// The executable's path is cached once, from the running program: here the
// test program itself, in its build directory.
fs::path testProgram()
{
    static const fs::path program = [] {
        // The call below changes the current directory of the whole process, so this object is
        // there to bring back the one that tests were started in.
        test::ScopedCurrentDirectory keep(fs::current_path());
        FilesystemUtility::setWorkingDirectoryToExecutable();
        return FilesystemUtility::executablePath();
    }();
    return program;
}

// A directory beside the test program, for the files the updater keeps next
// to its executable; removed with its content afterwards.
class ExecutableSandbox {
public:
    ExecutableSandbox()
    {
        static std::atomic<int> counter{0};
        // The process id separates test programs that run at the same time, the counter separates
        // sandboxes within one of them. Ids are reused, so a directory left behind under the same
        // name is removed before the new one is made.
        name_ = "self-update-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        path_ = testProgram().parent_path() / name_;
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ExecutableSandbox()
    {
        // With an error code the removal cannot throw; an exception leaving a destructor would end
        // the whole test program.
        boost::system::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // The name relative to the test program's directory, which is the form the VANTOR_TEMP_FILE
    // property takes.
    const std::string& name() const { return name_; }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& relative) const { return path_ / relative; }

private:
    std::string name_;
    fs::path path_;
};

// A second name for the test program (or a copy where no link can be made).
void placeTestProgram(const fs::path& at)
{
    boost::system::error_code error;
    // A program started through a hard link sees the link's own path in /proc/self/exe, which the
    // restart tests compare. A symbolic link would be resolved to the original program.
    fs::create_hard_link(testProgram(), at, error);
    if (error)
        fs::copy_file(testProgram(), at);
}

// Signing keys made once by the real minisign tool, as a publisher makes them.
class SigningKeys {
public:
    SigningKeys()
    {
        // Only the publisher's public key is kept, because the fixture installs it as the one to
        // verify against. The stranger needs just its key file for signing.
        publisher = generate("publisher");
        generate("stranger");
    }
    // The trusted comment names the program and the version it is signed
    // as, the way the publisher signs an updater build.
    void sign(const fs::path& file, const std::string& keyName,
              const std::string& trustedComment = kSignedAsOffered) const
    {
        // The shell's printf turns each backslash and t into a tab, so callers write the two
        // characters and not a real tab. The comment is printf's format inside single quotes and
        // must contain neither a quote nor a percent sign. minisign puts the signature beside the
        // file, with .minisig added to its name.
        run("minisign -S -s " + quoted(directory / (keyName + ".key")) + " -t \"$(printf '" + trustedComment +
            "')\" -m " + quoted(file));
    }

    // What the definitions below offer, as the publisher signs it.
    static inline const std::string kSignedAsOffered = "timestamp:1700000000\\tfile:Vantor\\tversion:2.14\\thashed";

    test::TestSandbox directory;
    std::string publisher;

private:
    static std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
    static void run(const std::string& command)
    {
        // Input comes from /dev/null so that the tool cannot stop and wait for an answer. Its
        // output is dropped, so the exception names the command that failed.
        if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }
    std::string generate(const std::string& name)
    {
        // The option -W creates the key without a password, so that signing later needs no prompt.
        run("minisign -G -W -p " + quoted(directory / (name + ".pub")) + " -s " + quoted(directory / (name + ".key")));
        const std::string text = test::readFile(directory / (name + ".pub"));
        // The public key file starts with a comment line. Only the second line, the encoded key,
        // is returned, without its line feed.
        const size_t lineStart = text.find('\n') + 1;
        return text.substr(lineStart, text.find('\n', lineStart) - lineStart);
    }
};

// The manager learns the updater's address the way the program does: from
// a planning pass over the server's definitions naming a newer updater.
std::string definitionsOffering(const std::string& updaterUrl)
{
    // The version 2.14 in here has to agree with kSignedAsOffered, or the accepted case would be
    // refused. The address goes into an XML attribute as it is, so it must not contain a quote or
    // an ampersand.
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
        << "<binary os=\"Linux\" version=\"2.14\" url=\"" << updaterUrl << "\"/>"
        << "</binaries></updater><game><version>1.0</version><components>"
        << "<component name=\"base\" optional=\"false\"><patch v1=\"empty\" v2=\"1.0\" v2Size=\"1000\">"
        << "<file crc=\"1\" size=\"100\" uncompressedSize=\"200\" entries=\"1\"><path>base_1.0.zip</path></file>"
        << "</patch></component></components></game></update>\n";
    return xml.str();
}

class VantorUpdateProcessTest : public ::testing::Test {
protected:
    // The keys are shared by the whole suite, as no test changes them. Each test still installs
    // the publisher's public key for itself in SetUp().
    static void SetUpTestSuite() { keys = std::make_unique<SigningKeys>(); }
    static void TearDownTestSuite() { keys.reset(); }

    void SetUp() override
    {
        testProgram();
        // Programs started by a test inherit its environment. A leftover variable would make a
        // copy of this program record its start and exit, or try to rename itself.
        environment.unset(kArgvFileVariable).unset(kRenameVariable);
        // Puts the temporary program into this test's own directory, so that tests do not find
        // each other's files and everything is removed with the directory.
        VantorConfiguration::getInstance()->setProperty(L"VANTOR_TEMP_FILE", utf8ToWide(beside.name() + "/_vtr"));
        overridePublisherKeyForTesting(keys->publisher);
    }
    void TearDown() override
    {
        // The delay is global to the downloader and may still be set if an assertion left the test
        // early. The wait has to come before the key is changed and the members are destroyed,
        // since a running update still uses the key, the server and the directory.
        NetDownloader::setDownloadDelay(0);
        EXPECT_TRUE(test::waitFor([this] { return !manager().vantorUpdateProcess().isRunning(); },
                                  std::chrono::seconds(30)));
        overridePublisherKeyForTesting("");
    }

    UpdateManager& manager() { return *UpdateManager::getInstance(); }

    // Plans against the server so that the manager asks for the updater at url.
    void offerUpdater(const std::string& url)
    {
        // Nothing is installed, so planning asks for 0.0. It stops at the newer updater before it
        // plans any component, which is why no definitions for 1.0 are needed.
        sandbox.writeFile("www/updater/kelto2_0.0.xml", definitionsOffering(url));
        ASSERT_EQ(manager().computePatches(), LOADING_OK);
        ASSERT_TRUE(manager().updaterUpdateNeeded());
        ASSERT_EQ(manager().updaterUrl(), utf8ToWide(url));
    }

    // Starts the self-update and waits for its run to end.
    void runSelfUpdate(test::RecordingUpdateListener& listener)
    {
        // The call returns 0 when it starts a run and 1 when one is already under way. The run
        // goes on in the background, hence the wait for its end.
        ASSERT_EQ(manager().updateVantor(&listener), 0);
        ASSERT_TRUE(test::waitFor([this] { return !manager().vantorUpdateProcess().isRunning(); },
                                  std::chrono::seconds(30)));
    }

    fs::path tempProgram() const { return beside / "_vtr"; }
    fs::path tempSignature() const { return beside / "_vtr.minisig"; }

    static inline std::unique_ptr<SigningKeys> keys;
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    test::ScopedEnvironment environment;
    fs::path game = sandbox / "game";
    test::NginxServer nginx{sandbox / "www"};
    ExecutableSandbox beside;
    test::UpdateManagerSandbox updates{game, {.updateUrl = nginx.url("/updater/")}};
};

TEST_F(VantorUpdateProcessTest, TemporaryProgramLivesBesideTheExecutable)
{
    EXPECT_EQ(VantorRestartHelper::tempVantorPath(), tempProgram().wstring());
    // Dropping the configuration also drops the value set in SetUp(), so the next access shows the
    // default name, placed directly beside the executable.
    VantorConfiguration::deleteInstance();
    EXPECT_EQ(VantorConfiguration::getInstance()->getProperty(L"VANTOR_TEMP_FILE"), L"_vtr")
        << "no Windows suffix on this system";
    EXPECT_EQ(VantorRestartHelper::tempVantorPath(), (testProgram().parent_path() / "_vtr").wstring());
}

// Every outcome of a download, from a server that holds an old attempt's
// files beside the executable: a program and a signature that did verify.
TEST_F(VantorUpdateProcessTest, OnlyAProgramWhoseSignatureVerifiesIsKept)
{
    const std::string program = test::randomBytes(400000, 11);
    struct Case {
        const char* name;
        std::function<void(const fs::path& served)> publish;
        bool accepted;
        int32_t errorKind;
        const char* logged = ""; // a part of the refusal's ERROR line
    };
    // Each function puts its program at served and signs it there where the case asks for it.
    // served is a full path while writeFile() takes one relative to the sandbox, hence the
    // conversion. In the cases about versions and program names the key is the publisher's own, so
    // the trusted comment alone can cause the refusal.
    const std::vector<Case> cases = {
        {"signed by the publisher",
         [&](const fs::path& served) {
             sandbox.writeFile(served.lexically_relative(sandbox.path()), program);
             keys->sign(served, "publisher");
         },
         true, 0},
        {"signed by another key",
         [&](const fs::path& served) {
             sandbox.writeFile(served.lexically_relative(sandbox.path()), program);
             keys->sign(served, "stranger");
         },
         false, UpdaterRuntimeUpdateError::KIND, "does not verify"},
        {"changed after signing",
         [&](const fs::path& served) {
             sandbox.writeFile(served.lexically_relative(sandbox.path()), program);
             keys->sign(served, "publisher");
             // Written after signing, so the signature still belongs to the old bytes. A single
             // flipped bit has to be enough, and the unchanged length shows that comparing sizes
             // would not do.
             std::string changed = program;
             changed[123456] ^= 0x20;
             sandbox.writeFile(served.lexically_relative(sandbox.path()), changed);
         },
         false, UpdaterRuntimeUpdateError::KIND, "does not verify"},
        {"signed as an older version",
         [&](const fs::path& served) {
             sandbox.writeFile(served.lexically_relative(sandbox.path()), program);
             // The signature itself is valid here. Without comparing versions, an older build
             // served under the new version's address would be installed as an update.
             keys->sign(served, "publisher", "file:Vantor\\tversion:2.13.2636\\thashed");
         },
         false, UpdaterRuntimeUpdateError::KIND, "is signed as version 2.13.2636, not as the offered version 2.14"},
        {"signed as the same version with a label",
         [&](const fs::path& served) {
             sandbox.writeFile(served.lexically_relative(sandbox.path()), program);
             // The number is the same as the offered 2.14, so the comparison has to take the label
             // into account as well.
             keys->sign(served, "publisher", "file:Vantor\\tversion:2.14-beta\\thashed");
         },
         false, UpdaterRuntimeUpdateError::KIND, "is signed as version 2.14-beta, not as the offered version 2.14"},
        {"signed naming no version",
         [&](const fs::path& served) {
             sandbox.writeFile(served.lexically_relative(sandbox.path()), program);
             keys->sign(served, "publisher", "timestamp:1700000000\\tfile:Vantor\\thashed");
         },
         false, UpdaterRuntimeUpdateError::KIND, "is signed as version (none), not as the offered version 2.14"},
        {"signed naming two versions",
         [&](const fs::path& served) {
             sandbox.writeFile(served.lexically_relative(sandbox.path()), program);
             // A key given twice counts as not given, even though one of the two values is the
             // offered one. The refusal therefore reads (none), just as for a comment without a
             // version.
             keys->sign(served, "publisher", "file:Vantor\\tversion:2.14\\tversion:2.13\\thashed");
         },
         false, UpdaterRuntimeUpdateError::KIND, "is signed as version (none), not as the offered version 2.14"},
        {"signed as another program",
         [&](const fs::path& served) {
             sandbox.writeFile(served.lexically_relative(sandbox.path()), program);
             keys->sign(served, "publisher", "file:Tarn\\tversion:2.14\\thashed");
         },
         false, UpdaterRuntimeUpdateError::KIND, "is signed as the program Tarn, not as Vantor"},
        {"without a signature",
         [&](const fs::path& served) { sandbox.writeFile(served.lexically_relative(sandbox.path()), program); },
         false, UpdaterRuntimeUpdateError::KIND, "No signature could be downloaded"},
        {"missing on the server", [](const fs::path&) {}, false, DownloadUpdateError::KIND},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate address for each case, /bin/0/vantor, /bin/1/vantor and so on, keeps files of
        // earlier cases from being served. The case of a program missing on the server depends on
        // it.
        const std::string path = "/bin/" + std::to_string(run++) + "/vantor";
        c.publish(sandbox / "www" / path);
        offerUpdater(nginx.url(path));

        // The accepted case leaves its program behind, so the directory is emptied and filled
        // again each time. The old program's text differs from the served bytes, which later shows
        // whether it was really replaced.
        fs::remove_all(beside.path());
        test::TestSandbox old;
        fs::create_directories(beside.path());
        fs::copy_file(old.writeFile("_vtr", "an earlier attempt"), tempProgram());
        keys->sign(tempProgram(), "publisher");
        // Slow enough for the progress reports of a real transfer.
        NetDownloader::setDownloadDelay(c.accepted ? 25 : 0);
        // The log collects messages over all cases, so the count taken here separates the errors
        // of this run from the earlier ones.
        const size_t errorsBefore = log.messages("ERROR").size();

        test::RecordingUpdateListener listener;
        runSelfUpdate(listener);
        NetDownloader::setDownloadDelay(0);

        EXPECT_FALSE(fs::exists(tempSignature())) << "a signature never outlives its check";
        const std::vector<std::string> errors = log.messages("ERROR");
        const std::vector<std::string> newErrors(errors.begin() + static_cast<long>(errorsBefore), errors.end());
        if (c.accepted) {
            EXPECT_THAT(listener.outcomes(), ElementsAre("updated"));
            // Looks at all events, progress reports included: a report arriving after the outcome
            // would stand last and fail here.
            EXPECT_EQ(listener.events().back(), "updated");
            const std::vector<float> fractions = listener.fractions();
            ASSERT_FALSE(fractions.empty());
            for (size_t i = 0; i < fractions.size(); ++i) {
                EXPECT_GT(fractions[i], 0.0f);
                EXPECT_LE(fractions[i], 1.0f);
                if (i > 0) {
                    // Equal neighbours are fine, a smaller value is not, since a progress display
                    // fed with these fractions must not move backwards.
                    EXPECT_GE(fractions[i], fractions[i - 1]);
                }
            }
            EXPECT_EQ(test::readFile(tempProgram()), program);
            const fs::perms mode = fs::status(tempProgram()).permissions();
            const auto has = [mode](fs::perms bit) { return (static_cast<unsigned>(mode) & bit) != 0; };
            // The owner must be able to execute the file, while group and others get that right
            // exactly where they may read: 0644 has to become 0755, and 0600 has to become 0700.
            EXPECT_TRUE(has(fs::owner_exe));
            EXPECT_EQ(has(fs::group_exe), has(fs::group_read));
            EXPECT_EQ(has(fs::others_exe), has(fs::others_read));
            EXPECT_TRUE(newErrors.empty());
            continue;
        }

        ASSERT_THAT(listener.outcomes(), ElementsAre("failed"));
        const std::shared_ptr<AbstractUpdateError> error = listener.errors().front();
        ASSERT_EQ(error->kind(), c.errorKind);
        if (c.errorKind == DownloadUpdateError::KIND) {
            const auto* download = dynamic_cast<const DownloadUpdateError*>(error.get());
            ASSERT_NE(download, nullptr);
            EXPECT_TRUE(download->vantorFile);
            EXPECT_EQ(download->result.status, DL_HTTP_ERROR);
            EXPECT_EQ(download->result.httpCode, 404);
            EXPECT_EQ(download->url, utf8ToWide(nginx.url(path)));
            EXPECT_EQ(download->file, tempProgram().wstring());
            // An offset of 0 shows that the old program was not taken for the first part of an
            // interrupted download and continued.
            EXPECT_EQ(download->resumeOffset, 0u);
            EXPECT_THAT(newErrors, Contains("Error while downloading Vantor file."));
            // Asks only that the old text is gone; whether anything from the 404 answer lies at
            // that path is left open.
            EXPECT_NE(test::readFile(tempProgram()), "an earlier attempt") << "removed before the download";
        } else {
            ASSERT_NE(dynamic_cast<const UpdaterRuntimeUpdateError*>(error.get()), nullptr);
            // startTempVantor() works with this same path, so a refused program must not stay
            // there.
            EXPECT_FALSE(fs::exists(tempProgram()));
            EXPECT_THAT(newErrors, Contains(HasSubstr(tempProgram().string())));
            EXPECT_THAT(newErrors, Contains(HasSubstr(c.logged)));
        }
        EXPECT_THAT(log.messages("INFO "), Not(Contains(HasSubstr("pid de l'executable")))) << "nothing started";
    }
}

// A program that has just replaced itself and is still offered a newer
// build was itself fetched as that build: it fails without fetching again.
TEST_F(VantorUpdateProcessTest, AProgramThatHasJustReplacedItselfFailsInsteadOfFetchingAgain)
{
    const std::string path = "/bin/again/vantor";
    sandbox.writeFile("www" + path, "a build served as 2.14");
    keys->sign(sandbox / "www" / path, "publisher");
    offerUpdater(nginx.url(path));
    // The build on offer is properly signed as 2.14, so this flag alone makes the run fail.
    // Without it, a build served as 2.14 that still calls itself 2.13.2636 would be fetched and
    // started again and again.
    manager().vantorUpdateProcess().setJustReplaced(true);

    test::RecordingUpdateListener listener;
    runSelfUpdate(listener);
    ASSERT_THAT(listener.outcomes(), ElementsAre("failed"));
    EXPECT_EQ(listener.errors().front()->kind(), UpdaterRuntimeUpdateError::KIND);
    EXPECT_THAT(log.messages("ERROR"),
                Contains("Vantor 2.13.2636 has just replaced itself, yet version 2.14 is still offered: the build "
                         "served as that version is not that version. It is not downloaded again."));
    // The server's access log would show a request even for a download that was broken off, so the
    // missing path means that none was begun.
    EXPECT_THAT(test::readFile(nginx.accessLog()), Not(HasSubstr(path)));
    EXPECT_FALSE(fs::exists(tempProgram()));
}

TEST_F(VantorUpdateProcessTest, SecondRequestWhileRunningOnlyAddsTheListenerOnce)
{
    // A server that holds its answer back keeps the first run in progress for as long as the test
    // needs, without depending on timing.
    test::FaultServer stalling;
    stalling.addFile("/vantor", test::randomBytes(100000));
    // The body never comes until the server goes away.
    offerUpdater(stalling.url("/vantor?stall_after=0"));
    test::RecordingUpdateListener first;
    test::RecordingUpdateListener second;

    ASSERT_EQ(manager().updateVantor(&first), 0);
    // Once the request has reached the server, the run is in the middle of its download, and the
    // calls below are sure to meet a running update.
    ASSERT_TRUE(test::waitFor([&] { return !stalling.requests().empty(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(manager().vantorUpdateProcess().isRunning());
    // Each of these calls returns 1 and starts nothing. The listener given twice must still be
    // told only once, and a null listener is accepted without adding one.
    EXPECT_EQ(manager().updateVantor(&first), 1);
    EXPECT_EQ(manager().updateVantor(&second), 1);
    EXPECT_EQ(manager().updateVantor(nullptr), 1);
    std::vector<std::string> already;
    for (const std::string& message : log.messages("INFO "))
        if (message == "Vantor is already being updated")
            already.push_back(message);
    EXPECT_EQ(already.size(), 3u);
    EXPECT_THAT(log.messages("DEBUG"), Contains("Starting update process for vantor"));

    // Stopping the server breaks the open connection, which ends the stalled run with a download
    // error.
    stalling.stop();
    ASSERT_TRUE(test::waitFor([&] { return !manager().vantorUpdateProcess().isRunning(); },
                              std::chrono::seconds(30)));
    EXPECT_THAT(first.outcomes(), ElementsAre("failed"));
    EXPECT_THAT(second.outcomes(), ElementsAre("failed"));
    EXPECT_EQ(first.errors().front()->kind(), DownloadUpdateError::KIND);

    // Over, so a new request runs afresh (and fails at once: no server left).
    runSelfUpdate(first);
    // Listeners stay registered after a run has ended. second therefore hears of this run although
    // only first was passed, and first is still told once for each run.
    EXPECT_THAT(first.outcomes(), ElementsAre("failed", "failed"));
    EXPECT_THAT(second.outcomes(), ElementsAre("failed", "failed"));
}

TEST(VantorUpdateProgressTest, EachReportWithAKnownTotalGivesOneFraction)
{
    VantorUpdateProcess process;
    test::RecordingUpdateListener listener;
    // Added twice on purpose: if both registrations counted, each fraction would appear twice in
    // the list below.
    process.addListener(&listener);
    process.addListener(&listener);
    using std::chrono::microseconds;
    // The first three arguments are the bytes so far, the bytes since the last report and the
    // total. With a total of 0 no fraction can be formed; 512 of 1024 gives 0.5 and 1024 of 1024
    // gives 1.0.
    process.onDownloadProgress(300, 300, 0, microseconds(100000), microseconds(100000));
    EXPECT_TRUE(listener.events().empty()) << "an unknown total reports nothing";
    process.onDownloadProgress(512, 212, 1024, microseconds(100000), microseconds(200000));
    process.onDownloadProgress(1024, 512, 1024, microseconds(100000), microseconds(300000));
    EXPECT_THAT(listener.fractions(), ElementsAre(0.5f, 1.0f));
    EXPECT_FALSE(process.isRunning());
}

// ---------------------------------------------------------------- restart

class VantorRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testProgram();
        environment.unset(kArgvFileVariable).unset(kRenameVariable);
    }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    test::ScopedEnvironment environment;
    ExecutableSandbox beside;
};

TEST_F(VantorRestartTest, TemporaryProgramStartsWithRenameAndTheProgramName)
{
    VantorConfiguration::getInstance()->setProperty(L"VANTOR_TEMP_FILE", utf8ToWide(beside.name() + "/_vtr"));
    placeTestProgram(beside / "_vtr");
    // The started program inherits this variable, so it writes down its command line and exits
    // without running a test.
    environment.set(kArgvFileVariable, (beside / "started").string());

    EXPECT_TRUE(VantorRestartHelper::startTempVantor());

    // The started program runs on its own, so its record has to be waited for even though the call
    // has already returned.
    const std::optional<RecordedStart> start = waitForRecordedStart(beside / "started");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->executable, (beside / "_vtr").string());
    // The temporary program runs under the name _vtr, so the name it has to take is handed to it
    // as an argument.
    EXPECT_THAT(start->arguments, ElementsAre("--rename", testProgram().filename().string()));
    EXPECT_THAT(log.messages("TRACE"), Contains(HasSubstr("Path to temp binary: ")));
}

TEST_F(VantorRestartTest, OwnNameIsRefusedWithoutTouchingAnyFile)
{
    const uint64_t size = fs::file_size(testProgram());
    // Renaming removes the target first and then moves the temporary program there. With the
    // program's own name as the target it would remove itself, so the refusal has to come before
    // any file is touched.
    EXPECT_FALSE(VantorRestartHelper::renameTempVantor(FilesystemUtility::executableFileName()));
    EXPECT_THAT(log.messages("ERROR"), ElementsAre("Trying to copy an vantor as himself... Useless"));
    EXPECT_THAT(log.messages("INFO "), Not(Contains(HasSubstr("removed"))));
    EXPECT_EQ(fs::file_size(testProgram()), size);
}

// The temporary program is a copy of this test program that renames itself
// (see the role below); the real one it then starts is that same copy, which
// records how it was started.
TEST_F(VantorRestartTest, TemporaryProgramReplacesTheRealOneAndStartsItSayingSo)
{
    enum class Target { Absent, Present, Running };
    struct Case {
        const char* name;
        Target target;
    };
    for (const Case& c : {Case{"no real program yet", Target::Absent},
                          Case{"real program present", Target::Present},
                          Case{"real program still running", Target::Running}}) {
        SCOPED_TRACE(c.name);
        ExecutableSandbox directory;
        placeTestProgram(directory / "_vtr");
        std::unique_ptr<test::ChildProcess> oldProgram;
        // Where an old program is wanted it is a different binary, not this test program, so that
        // the size compared at the end can tell the two apart.
        if (c.target != Target::Absent)
            fs::copy_file(VANTOR_CHILD_PATH, directory / "Vantor");
        // Linux refuses to write into the file of a running program but allows removing it, and
        // the process then goes on with the removed file. This case shows that the replacement
        // takes that way.
        if (c.target == Target::Running) {
            oldProgram = std::make_unique<test::ChildProcess>(directory / "Vantor", std::vector<std::string>{"stay"},
                                                              test::ChildProcess::Options{});
            // The line proves that the old program is really executing before the replacement
            // starts.
            ASSERT_EQ(oldProgram->readLine(), "ready");
        }

        test::ChildProcess::Options options;
        // The copy receives all four variables and passes its environment on. The program it
        // starts must no longer see the first one, or it would run the tests instead of recording
        // its start.
        options.environment = {{kRenameVariable, "Vantor"},
                               {kResultVariable, (directory / "renamed").string()},
                               {kLogVariable, (directory / "child.log").string()},
                               {kArgvFileVariable, (directory / "started").string()}};
        // Limits the copy to the role test. Without the filter it would run the whole suite, this
        // test included, and start further copies.
        test::ChildProcess temporary(directory / "_vtr", {"--gtest_filter=SelfUpdateRestartRole.*"}, options);
        ASSERT_EQ(temporary.wait(std::chrono::seconds(60)), 0);
        // The exit code alone is not enough, because gtest also ends with 0 when the role test was
        // skipped.
        EXPECT_EQ(test::readFile(directory / "renamed"), "true");

        const std::optional<RecordedStart> start = waitForRecordedStart(directory / "started");
        ASSERT_TRUE(start);
        EXPECT_EQ(start->executable, (directory / "Vantor").string());
        EXPECT_THAT(start->arguments, ElementsAre("-replaced")) << "it is told that it has just replaced itself";
        EXPECT_FALSE(fs::exists(directory / "_vtr"));
        EXPECT_EQ(fs::file_size(directory / "Vantor"), fs::file_size(testProgram()));

        const std::vector<std::string> info = infoMessages(directory / "child.log");
        EXPECT_THAT(info, Contains("New vantor renamed as Vantor"));
        if (c.target == Target::Absent) {
            EXPECT_THAT(info, Not(Contains("Old file Vantor removed")));
        } else {
            EXPECT_THAT(info, Contains("Old file Vantor removed"));
        }
        if (oldProgram) {
            // Signal 0 delivers nothing and only asks whether the process still exists.
            EXPECT_EQ(::kill(oldProgram->pid(), 0), 0) << "the old program ran on while replaced";
            // The old program stays until its input is closed, so this lets it end by itself with
            // exit code 0.
            oldProgram->closeInput();
            EXPECT_EQ(oldProgram->wait(std::chrono::seconds(10)), 0);
        }
    }
}

// Runs only inside a copy of this program started by the test above, as the
// temporary program with "--rename".
TEST(SelfUpdateRestartRole, RenamesItselfOverTheRealProgram)
{
    const char* name = std::getenv(kRenameVariable);
    // Skipping also keeps an ordinary run of the suite from trying to rename the test program
    // itself.
    if (name == nullptr)
        GTEST_SKIP() << "the role of the temporary program in a restart test";
    // Copied into a string because the variable is unset further down, after which the pointer
    // from getenv() may no longer be valid.
    const std::string target = name;
    const std::string resultFile = std::getenv(kResultVariable);
    test::LogCapture log(std::getenv(kLogVariable));
    // The target is a bare file name, so the directory holding the copy is made the current one
    // before the rename.
    FilesystemUtility::setWorkingDirectoryToExecutable();
    // The real program started next must only record its start.
    ::unsetenv(kRenameVariable);
    // On success the real program has been started by the time this returns, while this process
    // goes on to write its result.
    const bool renamed = VantorRestartHelper::renameTempVantor(utf8ToWide(target));
    if (std::FILE* out = std::fopen(resultFile.c_str(), "wb")) {
        std::fputs(renamed ? "true" : "false", out);
        std::fclose(out);
    }
}

} // namespace
