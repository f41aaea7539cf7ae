// Core in-process, its loop on a thread of its own and a recording front
// end, driving real updates against a loopback server.
#include "core/Core.h"

#include "CheckSumToolkit.h"
#include "core/TextConversion.h"
#include "core/UserInterface.h"
#include "i18n/Translator.h"
#include "net/NetTestFixture.h"
#include "support/FaultServer.h"
#include "support/LogCapture.h"
#include "support/PatchBuilder.h"
#include "support/TestSandbox.h"
#include "support/UpdateManagerSandbox.h"
#include "ui/console/ConsoleUserInterface.h"
#include "update/UpdateManager.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSubsetOf;

namespace {

using Clock = std::chrono::steady_clock;

// Records every event Core posts, and answers update errors from a script.
class RecordingUI : public UserInterface {
public:
    struct Posted {
        int32_t kind;
        Clock::time_point at;
        EventPtr event;
    };

    void postEvent(EventPtr event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back({event->kind, Clock::now(), event});
    }
    void notify(const FormattedError& error, AnswerFunction answer) override
    {
        int32_t choice = AbstractUpdateErrorNotifier::ANSWER_CANCEL;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            errors_.push_back(error.text);
            if (!answers_.empty()) {
                choice = answers_.front();
                answers_.erase(answers_.begin());
            }
        }
        if (answer)
            answer(choice);
    }

    void answerWith(std::vector<int32_t> answers) { answers_ = std::move(answers); }
    std::vector<Posted> posted()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return posted_;
    }
    std::vector<int32_t> kinds()
    {
        std::vector<int32_t> kinds;
        for (const Posted& event : posted())
            kinds.push_back(event.kind);
        return kinds;
    }
    size_t count(int32_t kind)
    {
        size_t found = 0;
        for (const Posted& event : posted())
            found += event.kind == kind ? 1 : 0;
        return found;
    }
    size_t errors()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_.size();
    }

private:
    std::mutex mutex_;
    std::vector<Posted> posted_;
    std::vector<std::wstring> errors_;
    std::vector<int32_t> answers_;
};

// A help site that takes connections and never answers, so that a help
// page's check lasts its whole time limit; tells whether the check (the one
// connection taken) is still waiting.
class SilentSite {
public:
    SilentSite()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentSite()
    {
        if (connection_ >= 0)
            close(connection_);
        close(listener_);
    }
    std::wstring address() const { return L"http://127.0.0.1:" + std::to_wstring(port_); }
    bool awaitCheck()
    {
        pollfd incoming{listener_, POLLIN, 0};
        if (poll(&incoming, 1, 30000) != 1)
            return false;
        connection_ = accept(listener_, nullptr, nullptr);
        return connection_ >= 0;
    }
    // The checker has not given up: it has not closed its end.
    bool checkStillWaiting()
    {
        pollfd state{connection_, POLLIN, 0};
        if (poll(&state, 1, 0) == 0)
            return true;
        char byte = 0;
        // Its request is readable; the end of its input means it hung up.
        while (recv(connection_, &byte, 1, MSG_DONTWAIT) > 0) {
        }
        return poll(&state, 1, 0) == 0 || recv(connection_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) != 0;
    }

private:
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
};

std::string addAction(const test::ArchiveFile& file)
{
    return "<file action=\"add\" nameFrom=\"" + file.name + "\" nameTo=\"" + file.name + "\" crc=\""
        + test::crcText(file.content) + "\"/>";
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(sandbox / "www/updater");
        Translator::fillTables();
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
    }
    void TearDown() override
    {
        if (loop.joinable()) {
            core().stop();
            loop.join();
        }
        UpdateManager::getInstance()->stop();
        Core::deleteInstance();
    }

    Core& core() { return *Core::getInstance(); }

    // Starts Core's loop and announces the front end, which starts the update.
    void start()
    {
        startLoop();
        core().postEvent(std::make_shared<EventUIStarted>(&ui));
    }
    void startLoop()
    {
        Core& instance = core();
        loop = boost::thread([&instance] { static_cast<EventHandler&>(instance).run(100); });
    }
    // The console front end's run on this thread, its output in a file.
    int runConsole(ConsoleUserInterface& console)
    {
        startLoop();
        return console.run();
    }
    std::FILE* consoleOutput()
    {
        output.reset(std::fopen((sandbox / "console.txt").c_str(), "w"));
        return output.get();
    }
    std::string printed() { return test::readFile(sandbox / "console.txt"); }
    bool waitForKind(int32_t kind, size_t times = 1, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        return test::waitFor([&] { return ui.count(kind) >= times; }, limit);
    }

    // One archive per component, each adding one file; definitions of the
    // empty and the final version list every component.
    void publish(const std::vector<std::pair<std::string, std::string>>& components, const std::string& query = "",
                 const std::string& fileContent = "content", const std::vector<std::string>& moreActions = {})
    {
        std::ostringstream list;
        for (const auto& [name, condition] : components) {
            const test::ArchiveFile file{name + ".dat", fileContent};
            std::vector<std::string> actions{addAction(file)};
            actions.insert(actions.end(), moreActions.begin(), moreActions.end());
            const PatchArchive archive = test::writePatchArchive(sandbox / "www" / (name + ".zip"),
                                                                 test::manifestXml(actions), {file});
            list << "<component name=\"" << name << "\" optional=\"" << (condition.empty() ? "false" : "true") << "\""
                 << (condition.empty() ? "" : " condition=\"" + condition + "\"") << ">"
                 << "<patch v1=\"empty\" v2=\"1.0\" v2Size=\"1000\"><file crc=\""
                 << CheckSumToolkit::crcToString(archive.crc) << "\" size=\"" << archive.size
                 << "\" uncompressedSize=\"" << archive.uncompressedSize << "\" entries=\"" << archive.entries
                 << "\"><path>" << server.url("/" + name + ".zip" + query) << "</path></file></patch></component>";
        }
        const std::string xml = "<?xml version=\"1.0\"?><update version=\"1.1\"><updater><binaries>"
                                "<binary os=\"Linux\" version=\"2.13.2636\" url=\"http://127.0.0.1/v\"/></binaries>"
                                "</updater><game><version>1.0</version><components>"
            + list.str() + "</components></game></update>";
        sandbox.writeFile("www/updater/kelto2_0.0.xml", xml);
        sandbox.writeFile("www/updater/kelto2_1.0.xml", xml);
    }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path game = sandbox / "game";
    test::FaultServer server{sandbox / "www"};
    RecordingUI ui;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> output{nullptr, &std::fclose};
    boost::thread loop;
    test::UpdateManagerSandbox updates{game, {.updateUrl = server.url("/updater/"), .servicesUrl = server.url("")}};
};

TEST_F(CoreTest, UpdatesAFreshInstallationAndReportsTheEndInOrder)
{
    publish({{"base", ""}});
    start();
    ASSERT_TRUE(waitForKind(EVENT_UPDATE_COMPLETE)) << ::testing::PrintToString(ui.kinds());
    EXPECT_EQ(test::readFile(game / "base.dat"), "content");

    std::vector<int32_t> milestones;
    for (int32_t kind : ui.kinds()) {
        if (kind != EVENT_PATCH_PROGRESS && kind != EVENT_NEWS)
            milestones.push_back(kind);
    }
    EXPECT_EQ(milestones, (std::vector<int32_t>{EVENT_UPDATE_PHASE_STARTED, EVENT_UPDATE_PHASE_STARTED,
                                                EVENT_COMPONENT_UPDATES_STARTED, EVENT_GAME_UP_TO_DATE,
                                                EVENT_DISPLAY_SUMMARY, EVENT_UPDATE_COMPLETE}));
    EXPECT_EQ(core().state(), Core::STATE_UP_TO_DATE);
    EXPECT_THAT(log.messages("INFO "), Contains("Mises a jour terminees, le jeu est a jour"));
}

TEST_F(CoreTest, ProgressSnapshotsAreThrottledAndRepeatedWhileNothingMoves)
{
    // The archive stalls half way for two and a half seconds.
    publish({{"base", ""}}, "?stall_after=20000&stall_ms=2500", test::randomBytes(60000, 3));
    start();
    ASSERT_TRUE(waitForKind(EVENT_UPDATE_COMPLETE));

    std::vector<RecordingUI::Posted> snapshots;
    for (const RecordingUI::Posted& event : ui.posted()) {
        if (event.kind == EVENT_PATCH_PROGRESS)
            snapshots.push_back(event);
    }
    ASSERT_GE(snapshots.size(), 3u);
    int repeated = 0;
    for (size_t i = 1; i < snapshots.size(); ++i) {
        const auto gap = snapshots[i].at - snapshots[i - 1].at;
        EXPECT_GT(gap, std::chrono::milliseconds(Core::kSnapshotMinimumMilliseconds)) << "snapshot " << i;
        const auto& previous = static_cast<EventTemplate<PatchFullDescription>&>(*snapshots[i - 1].event).value;
        const auto& current = static_cast<EventTemplate<PatchFullDescription>&>(*snapshots[i].event).value;
        if (current.overallProgress == previous.overallProgress && current.step == previous.step) {
            EXPECT_GT(gap, std::chrono::milliseconds(Core::kSnapshotRepeatMilliseconds));
            ++repeated;
        }
    }
    EXPECT_GE(repeated, 1) << "an unchanged figure is sent again during the stall";
}

TEST_F(CoreTest, ALanguageChangeAtTheEndUpdatesTheComponentOfTheNewLanguage)
{
    publish({{"base", ""}, {"voices_fr", "lang='fr'"}});
    start();
    ASSERT_TRUE(waitForKind(EVENT_UPDATE_COMPLETE));
    EXPECT_FALSE(fs::exists(game / "voices_fr.dat"));

    i18n::setLanguage(i18n::LANG_FR, i18n::COUNTRY_FR);
    core().onLanguageChanged(i18n::LANG_FR, i18n::COUNTRY_FR);
    ASSERT_TRUE(waitForKind(EVENT_UPDATE_COMPLETE, 2));
    EXPECT_EQ(test::readFile(game / "voices_fr.dat"), "content");
    EXPECT_EQ(core().state(), Core::STATE_UP_TO_DATE);
}

TEST_F(CoreTest, AnErrorIsRetriedAsAnsweredThenCancelled)
{
    publish({{"base", ""}}, "?status=500");
    ui.answerWith({AbstractUpdateErrorNotifier::ANSWER_RETRY, AbstractUpdateErrorNotifier::ANSWER_CANCEL});
    start();
    ASSERT_TRUE(waitForKind(EVENT_CLOSE_WINDOW));
    EXPECT_EQ(ui.errors(), 2u);
    EXPECT_EQ(ui.count(EVENT_UPDATE_COMPLETE), 0u);
    EXPECT_FALSE(fs::exists(game / "base.dat"));
}

TEST_F(CoreTest, AClosingFrontEndDoesNotWaitForAnErrorsHelpPageCheck)
{
    SilentSite help;
    AbstractUpdateErrorNotifier::setHelpSiteForTesting(help.address());
    publish({{"base", ""}}, "?status=500");
    start();
    ASSERT_TRUE(help.awaitCheck());
    // The window closes while the error's help page is being checked: it is
    // told at once, not after the check, and the error is not handed to it.
    core().uiClosing();
    EXPECT_TRUE(help.checkStillWaiting());
    // Once the component's thread is done, the error has gone nowhere.
    UpdateManager::getInstance()->stop();
    EXPECT_EQ(ui.errors(), 0u);
}

TEST_F(CoreTest, TheConsoleWaitsLongerBeforeEachRetryAndNamesTheAddressThatFailed)
{
    publish({{"base", ""}}, "?status=500");
    std::vector<std::chrono::milliseconds> waits;
    ConsoleUserInterface::Timing timing;
    timing.wait = [&waits](std::chrono::milliseconds duration) {
        waits.push_back(duration);
        return true;
    };
    ConsoleUserInterface console(consoleOutput(), false, true, false, false, timing);
    EXPECT_EQ(runConsole(console), ConsoleUserInterface::EXIT_UPDATE_ERROR);
    using std::chrono::seconds;
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{seconds(1), seconds(2), seconds(4)}));
    const std::string text = printed();
    EXPECT_THAT(text, HasSubstr("-> retry 3/3 in 4 s"));
    EXPECT_THAT(text, HasSubstr("Address: " + server.url("/base.zip?status=500") + "\n"));
    EXPECT_FALSE(fs::exists(game / "base.dat"));
}

TEST_F(CoreTest, AStopRequestCutsARetryWaitShortAndEndsWithTheSignalsStatus)
{
    publish({{"base", ""}}, "?status=500");
    ConsoleUserInterface* running = nullptr;
    ConsoleUserInterface::Timing timing;
    // The stop arrives while the console waits to retry; the real wait
    // would end there, this one says so.
    timing.wait = [&running](std::chrono::milliseconds) {
        running->requestStop(SIGTERM);
        return false;
    };
    ConsoleUserInterface console(consoleOutput(), false, true, false, false, timing);
    running = &console;
    EXPECT_EQ(runConsole(console), ConsoleUserInterface::EXIT_STOPPED_BASE + SIGTERM);
    EXPECT_THAT(printed(), HasSubstr("-> retry 1/3"));
    EXPECT_THAT(printed(), ::testing::Not(HasSubstr("-> retry 2/3")));
}

TEST_F(CoreTest, AStopRequestDuringADownloadEndsTheRunAndSaysTheNextRunResumes)
{
    publish({{"base", ""}}, "?stall_after=1000&stall_ms=60000", test::randomBytes(5000, 4));
    ConsoleUserInterface console(consoleOutput(), false, false);
    std::thread stopper([&] {
        test::waitFor([&] { return printed().find("Game update in progress") != std::string::npos; }, std::chrono::seconds(30));
        console.requestStop(SIGINT);
    });
    const int status = runConsole(console);
    stopper.join();
    EXPECT_EQ(status, ConsoleUserInterface::EXIT_STOPPED_BASE + SIGINT) << printed();
    EXPECT_THAT(printed(), HasSubstr("The update was stopped. Run it again to resume it where it stopped.\n"));
    EXPECT_FALSE(fs::exists(game / "base.dat"));
}

// Each component's archive asks for a restart of the machine: the player
// is told once, and the update goes on to its end.
TEST_F(CoreTest, AnArchivesRestartRequestIsAnnouncedOnce)
{
    publish({{"base", ""}, {"music", ""}}, "", "content", {"<file action=\"restart_system\"/>"});
    start();
    ASSERT_TRUE(waitForKind(EVENT_UPDATE_COMPLETE));
    EXPECT_EQ(ui.count(EVENT_SYSTEM_RESTART_NEEDED), 1u);
    EXPECT_EQ(test::readFile(game / "music.dat"), "content");
}

TEST_F(CoreTest, PlayIsOnlyHeardOnceTheGameIsUpToDate)
{
    publish({{"base", ""}}, "?stall_ms=1500");
    start();
    core().postEvent(std::make_shared<Event>(EVENT_PLAY));
    ASSERT_TRUE(waitForKind(EVENT_UPDATE_COMPLETE));
    EXPECT_THAT(log.messages("ERROR"), ::testing::Not(Contains("No game launcher in this build : the game cannot be started")));

    core().postEvent(std::make_shared<Event>(EVENT_PLAY));
    ASSERT_TRUE(test::waitFor(
        [&] {
            const auto errors = log.messages("ERROR");
            return std::find(errors.begin(), errors.end(), "No game launcher in this build : the game cannot be started")
                != errors.end();
        },
        std::chrono::seconds(5)));
    EXPECT_TRUE(test::waitFor([&] { return core().state() == Core::STATE_UP_TO_DATE; }, std::chrono::seconds(5)));
}

TEST_F(CoreTest, AFrozenInstallationIsAnnouncedOnceInFiveMinutes)
{
    publish({{"base", ""}});
    start();
    ASSERT_TRUE(waitForKind(EVENT_UPDATE_COMPLETE));
    Component* base = UpdateManager::getInstance()->component(L"base");
    ASSERT_NE(base, nullptr);
    core().progressBlocked(base, 30);
    core().progressBlocked(base, 40);
    core().progressBlocked(base, 50);
    EXPECT_EQ(ui.count(EVENT_INSTALL_FROZEN), 1u);
    const auto posted = ui.posted();
    const auto frozen = std::find_if(posted.begin(), posted.end(),
                                     [](const RecordingUI::Posted& event) { return event.kind == EVENT_INSTALL_FROZEN; });
    ASSERT_NE(frozen, posted.end());
    EXPECT_EQ(static_cast<EventTemplate<long>&>(*frozen->event).value, 30);
    EXPECT_THAT(log.messages("DEBUG"), Contains("Blocage de la progression"));
}

} // namespace
