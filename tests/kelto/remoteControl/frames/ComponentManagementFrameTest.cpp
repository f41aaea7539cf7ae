// The game's component requests over a real remote-control connection,
// answered from a real update manager whose components come from nginx.
#include "kelto/remoteControl/frames/ComponentManagementFrame.h"

#include "kelto/PublishedComponents.h"
#include "RemoteControlClient.h"
#include "core/Core.h"
#include "core/TextConversion.h"
#include "core/UserInterface.h"
#include "i18n/Translator.h"
#include "kelto/remoteControl/KeltoInputMessages.h"
#include "kelto/remoteControl/RemoteUpdateStep.h"
#include "kelto/remoteControl/generated/RemoteControlMessages.h"
#include "net/NetDownloader.h"
#include "remoteControl/RemoteControlProtocolHandler.h"
#include "remoteControl/RemoteControlServer.h"
#include "support/LogCapture.h"
#include "support/NginxServer.h"
#include "support/TestSandbox.h"
#include "support/UpdateManagerSandbox.h"
#include "update/UpdateManager.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace fs = boost::filesystem;
using namespace Vantor;
using namespace Vantor::KeltoRemoteControl;
using Vantor::sample::RemoteControlClient;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// The limit for a single wait. Reading several messages may take longer in total, since each one
// gets the full time.
constexpr auto kWait = 60s;

// Turns messages into text, so that a whole exchange can be compared with a list of lines and
// printed when it differs.
std::vector<std::string> describeAll(const std::vector<std::shared_ptr<io::ProtocolMessage>>& messages)
{
    std::vector<std::string> lines;
    for (const auto& message : messages)
        lines.push_back(RemoteControlClient::describe(*message));
    return lines;
}

// Runs the frame between a real client and a real update manager. SetUp publishes three
// components. A test then plans the patches, starts the server, which also connects the client,
// and talks through ask() or the until functions. The manager, the Core and the download delay are
// shared by the whole process, so TearDown has to put them back for the next test.
class ComponentManagementFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translator::fillTables();
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
        NetDownloader::setDownloadDelay(0);
        // "extra" is large and random, so it takes a while to download and hardly shrinks in its
        // archive. The fixed seed 5 lets a test produce the same bytes again for comparison.
        // "broken" is in the definitions, but its archive is not on the server.
        test::publishComponents(sandbox / "www", nginx.url(""),
                                {{"base"},
                                 {"extra", true, test::randomBytes(600 * 1024, 5)},
                                 {"broken", true, "x", true}});
    }
    // Goes from the outside inwards: the client leaves first, then the server stops, then the
    // Core's loop ends, and only then are the manager and the Core behind them taken down.
    void TearDown() override
    {
        client.reset();
        server.stop(5000);
        // The loop runs only in the tests with a front end. It must be joined before the Core it
        // works on is deleted.
        if (coreLoop.joinable()) {
            Core::getInstance()->stop();
            coreLoop.join();
        }
        UpdateManager::getInstance()->stop();
        Core::deleteInstance();
        // The speed tests change this process-wide delay, so it is put back for whatever runs
        // next.
        NetDownloader::setDownloadDelay(0);
    }

    // Works out what there is to update without installing it, so the components stay in state 0.
    void plan() { ASSERT_EQ(UpdateManager::getInstance()->computePatches(), LOADING_OK); }
    // Without a factory the server uses the frame's own one. The direct tests pass theirs to get
    // hold of the frame.
    void startServer(RemoteControl::Server::ProtocolHandlerFactory factory = {})
    {
        server.setProtocolHandlerFactory(factory ? factory : ComponentManagementFrame::protocolHandlerFactory(server));
        server.setPort(0);
        server.setReadyCallback([this] { ++serverReady; });
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(test::waitFor([this] { return serverReady.load() > 0; }, kWait));
        // The port was left to the system, so it is read after the server has reported ready.
        client = std::make_unique<RemoteControlClient>(server.getPort());
    }
    // Takes the very next message as the answer. It therefore fits only when no progress or
    // completion message can still be on its way. A missing answer becomes "<nothing>", which
    // fails the comparison with readable text.
    std::string ask(const io::ProtocolMessage& request)
    {
        client->send(request);
        auto answer = client->receive(kWait);
        return answer ? RemoteControlClient::describe(*answer) : "<nothing>";
    }
    // Every message up to and including the one that satisfies last.
    template <class Last>
    std::vector<std::shared_ptr<io::ProtocolMessage>> receiveUntil(Last last)
    {
        std::vector<std::shared_ptr<io::ProtocolMessage>> messages;
        // Also ends when nothing arrives in time. A missing last message thus gives a shorter list
        // that fails the comparison, not a test that hangs.
        while (auto message = client->receive(kWait)) {
            messages.push_back(message);
            if (last(*message))
                break;
        }
        return messages;
    }
    // The parts list serves as an end mark. Messages sent before the request was answered come
    // ahead of it, so a test can show that nothing was sent without waiting for a timeout.
    std::vector<std::string> untilPartsList()
    {
        return describeAll(receiveUntil([](const io::ProtocolMessage& m) { return m.getId() == PartsList::kId; }));
    }
    std::vector<std::string> untilUpToDate(const std::string& name)
    {
        return describeAll(receiveUntil([&name](const io::ProtocolMessage& m) {
            // An error ends the reading too, whichever part it is about. Otherwise a failed
            // download would be noticed only after the full wait.
            if (m.getId() == ErrorMessage::kId)
                return true;
            if (m.getId() != PartInfoMessage::kId)
                return false;
            // The id was checked above, which is what makes this cast valid.
            const PartInformation& part = static_cast<const PartInfoMessage&>(m).part();
            return part.name == name && part.state == PART_UP_TO_DATE;
        }));
    }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path game = sandbox / "game";
    test::NginxServer nginx{sandbox / "www"};
    std::atomic<int> serverReady{0};
    RemoteControl::Server server;
    std::unique_ptr<RemoteControlClient> client;
    boost::thread coreLoop;
    // Needs the server's address, so it stays below nginx in the declaration order.
    test::UpdateManagerSandbox updates{game, {.updateUrl = nginx.url("/updater/"), .servicesUrl = nginx.url("")}};
};

// The list is expected in name order, although "extra" was published before "broken". An unknown
// name gives the same error code 1 for both requests, and the log tells them apart.
TEST_F(ComponentManagementFrameTest, ListsThePartsAndTellsOneByName)
{
    plan();
    startServer();
    EXPECT_EQ(ask(GetPartsList()), "PartsList [base=0 broken=0 extra=0]");
    EXPECT_EQ(ask(GetPartInfo("extra")), "PartInfoMessage extra state=0 progress=0");
    EXPECT_EQ(ask(GetPartInfo("nothing")), "ErrorMessage code=1");
    EXPECT_EQ(ask(DownloadPart("nothing")), "ErrorMessage code=1");
    EXPECT_THAT(log.messages("ERROR"), Contains("Infos demandees pour un composant inconnu"));
    EXPECT_THAT(log.messages("ERROR"), Contains("Update demande pour le composant nothing qui n'existe pas"));
}

TEST_F(ComponentManagementFrameTest, DownloadsAPartOnDemandWithProgressAndTwoFinalMessages)
{
    plan();
    startServer();
    // The slowest level, so that the download lasts long enough to report.
    client->send(DownloadSetSpeedRequest(1));
    client->send(DownloadPart("extra"));
    // Asked again while it runs: nothing more is sent for it.
    client->send(DownloadPart("extra"));
    const std::vector<std::string> messages = untilUpToDate("extra");
    // One message for progress on the way and two for the end make at least three. The check also
    // has to stop the test before the index size() - 2 is used on a shorter list.
    ASSERT_GE(messages.size(), 3u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[messages.size() - 2], "PartInfoMessage extra state=1 progress=100");
    EXPECT_EQ(messages.back(), "PartInfoMessage extra state=2 progress=100");
    EXPECT_THAT(messages.front(), ::testing::StartsWith("PartInfoMessage extra state=1 progress="));
    EXPECT_NE(messages.front(), "PartInfoMessage extra state=1 progress=100") << "progress came before the end";

    EXPECT_EQ(test::readFile(game / "extra.dat"), test::randomBytes(600 * 1024, 5));
    EXPECT_EQ(ask(GetPartInfo("extra")), "PartInfoMessage extra state=2 progress=100");
    EXPECT_THAT(log.messages("DEBUG"), Contains("Mise a jour du composant demandee avec succes"));
    EXPECT_THAT(log.messages("INFO "),
                Contains("Mise a jour du composant demandee pour un composant deja en cours d'update"));
    // The second request must not bring a second completion, so the message for 100 percent
    // appears exactly once.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "PartInfoMessage extra state=1 progress=100"), 1);
}

TEST_F(ComponentManagementFrameTest, APartThatCannotBeDownloadedIsReportedAsAnError)
{
    plan();
    startServer();
    client->send(DownloadPart("broken"));
    // The error is the only message: no progress is reported for an archive that cannot be
    // fetched.
    EXPECT_THAT(untilUpToDate("broken"), ElementsAre("ErrorMessage code=0"));
    EXPECT_THAT(log.messages("INFO "), Contains("component Update error"));
}

TEST_F(ComponentManagementFrameTest, SpeedLevelsSetAndReadTheDownloadersDelay)
{
    plan();
    startServer();
    // Each row gives the level sent, the delay it must produce and the level read back. Valid
    // levels run from 1, the slowest with delay 75, to 10 with none. After 0 and 11, which lie
    // outside, the delay is 0 and reads as 10.
    const struct {
        uint8_t level;
        int32_t delay;
        int readBack;
    } cases[] = {{1, 75, 1}, {2, 50, 2}, {3, 35, 3}, {4, 20, 4}, {5, 15, 5}, {6, 10, 6}, {7, 7, 7},
                 {8, 5, 8},  {9, 1, 9},  {10, 0, 10}, {0, 0, 10}, {11, 0, 10}};
    for (const auto& c : cases) {
        client->send(DownloadSetSpeedRequest(c.level));
        // Setting a speed has no answer of its own. The answer to this second request shows that
        // the first one has been handled, so the delay can be compared afterwards.
        EXPECT_EQ(ask(DownloadGetCurrentSpeedRequest()), "DownloadCurrentSpeed level=" + std::to_string(c.readBack))
            << static_cast<int>(c.level);
        EXPECT_EQ(NetDownloader::getDownloadDelay(), c.delay) << static_cast<int>(c.level);
    }
    EXPECT_THAT(log.messages("ERROR"), Contains("Valeur de vitesse non valide 11"));
}

TEST(ComponentManagementFrameSpeedTest, DelaysSetElsewhereReadAsTheNearestSlowerLevel)
{
    // A delay belongs to the level with the largest delay that does not exceed it. 34 lies between
    // 20 for level 4 and 35 for level 3, so it reads as 4, while 35 itself reads as 3. Anything
    // from 75 upwards is level 1.
    const struct {
        int32_t delay;
        uint8_t level;
    } cases[] = {{0, 10}, {1, 9},  {4, 9},  {5, 8},  {6, 8},  {7, 7},  {9, 7},  {10, 6}, {12, 6}, {14, 6},
                 {15, 5}, {19, 5}, {20, 4}, {34, 4}, {35, 3}, {49, 3}, {50, 2}, {74, 2}, {75, 1}, {5000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ComponentManagementFrame::delayToLevel(c.delay), c.level) << c.delay;
}

// The frame itself, reached through a factory of the test's own.
class ComponentManagementFrameDirectTest : public ComponentManagementFrameTest {
protected:
    void SetUp() override
    {
        ComponentManagementFrameTest::SetUp();
        plan();
        // Builds the handler as the server needs it, but gives the frame the test's clock and
        // keeps a reference to it. The factory runs for the server while the test thread reads the
        // reference, hence the lock.
        startServer([this](const io::TcpConnection::Pointer& connection) -> std::shared_ptr<io::ProtocolHandler> {
            auto handler = std::make_shared<RemoteControl::RemoteControlProtocolHandler>(connection, &server, inputMessages());
            auto frame = std::make_shared<ComponentManagementFrame>(handler.get(), &server, [this] { return now(); });
            handler->addFrame(frame);
            std::lock_guard<std::mutex> lock(mutex);
            created = frame;
            return handler;
        });
        // The first request proves the frame exists.
        ASSERT_EQ(ask(GetPartsList()), "PartsList [base=0 broken=0 extra=0]");
    }
    // The frame's time stands still until a test changes clockMs, so the 300 ms limit can be
    // tested to the millisecond without sleeping.
    ComponentManagementFrame::Clock::time_point now()
    {
        return start + std::chrono::milliseconds(clockMs.load());
    }
    // Gives out a shared reference, so the frame stays alive while the caller is using it.
    std::shared_ptr<ComponentManagementFrame> frame()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return created;
    }
    Component* base() { return UpdateManager::getInstance()->component(L"base"); }

    // Taken before the frame is made, so the frame's birth is at 0 on this clock.
    const ComponentManagementFrame::Clock::time_point start = ComponentManagementFrame::Clock::now();
    // Atomic because the test sets it while the server's thread may be reading it.
    std::atomic<int> clockMs{0};
    std::mutex mutex;
    std::shared_ptr<ComponentManagementFrame> created;
};

// Of the six times, two send a message. 100 is too early, 301 is 301 ms after the birth and goes
// out. 401 and 601 are 100 and 300 ms after that, and exactly 300 is not enough. 602 is 301 ms
// after and goes out, and 700 comes 98 ms later.
TEST_F(ComponentManagementFrameDirectTest, ProgressIsSentAtMostOnceEvery300Milliseconds)
{
    // Times since the frame was made; only those more than 300 ms after the
    // last one sent (or the frame's birth) go out. Each notification is
    // handled on the server's thread before the clock moves on.
    for (int at : {100, 301, 401, 601, 602, 700}) {
        clockMs = at;
        frame()->progressChanged(base());
        std::promise<void> handled;
        // Posted behind the notification's own work, so once it has run, the frame has already
        // compared the time. Moving the clock earlier could let a notification be judged by the
        // next value.
        server.post([&handled] { handled.set_value(); });
        ASSERT_EQ(handled.get_future().wait_for(kWait), std::future_status::ready);
    }
    // Marks the end of the messages, which shows that the other four times sent nothing.
    client->send(GetPartsList());
    EXPECT_THAT(untilPartsList(), ElementsAre("PartInfoMessage base state=1 progress=0",
                                              "PartInfoMessage base state=1 progress=0",
                                              "PartsList [base=0 broken=0 extra=0]"));
}

// Calls the frame directly, without a download, so "base" still stands at 0 in the parts list
// although the messages report it finished. A needed reset counts as success and sends the same
// pair. A failure is only logged here, so the error message seen after a failed download does not
// come from this call.
TEST_F(ComponentManagementFrameDirectTest, AFinishedUpdateIsTwoMessagesAndAFailedOneNone)
{
    const struct {
        ComponentUpdateResult result;
        std::vector<std::string> messages;
    } cases[] = {
        {COMPONENT_UPDATED, {"PartInfoMessage base state=1 progress=100", "PartInfoMessage base state=2 progress=100"}},
        {COMPONENT_UPDATE_FAILED, {}},
        {COMPONENT_RESET_NEEDED,
         {"PartInfoMessage base state=1 progress=100", "PartInfoMessage base state=2 progress=100"}},
    };
    for (const auto& c : cases) {
        frame()->componentUpdateFinished(base(), c.result);
        // Asked after each result, so the empty case ends at the parts list as well, without a
        // timeout.
        client->send(GetPartsList());
        std::vector<std::string> expected = c.messages;
        expected.push_back("PartsList [base=0 broken=0 extra=0]");
        EXPECT_EQ(untilPartsList(), expected) << c.result;
    }
    EXPECT_THAT(log.messages("ERROR"), Contains("Une erreur est survenue durant l'installation"));
    EXPECT_THAT(log.messages("INFO "),
                Contains("but component claims a reset (mostly due to a new component registration)"));
}

TEST_F(ComponentManagementFrameDirectTest, NothingIsSentOnceTheConnectionIsClosed)
{
    std::weak_ptr<ComponentManagementFrame> weak = frame();
    // The fixture's reference has to go, or the frame could never expire. After this, its owner is
    // the handler of the connection.
    created.reset();
    client->close();
    ASSERT_TRUE(test::waitFor([&weak] { return weak.expired(); }, kWait)) << "the frame ends with its connection";
    EXPECT_THAT(log.messages("DEBUG"), Contains("Closing RemoteControlProtocolHandler"));
}

// Records what the front end is told.
class RecordingUI : public UserInterface {
public:
    // Called from the Core's side while the test thread reads the list, so every access takes the
    // lock.
    void postEvent(EventPtr event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    // Keeps the offered answers and also puts an event of its own in the list, so that the error
    // has its place in the order of the other events. The answer function is never called.
    void notify(const FormattedError& error, AnswerFunction) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(error.answers);
        events_.push_back(std::make_shared<Event>(EVENT_SHOW_UPDATE_ERROR));
    }
    // The kinds of the frame's events, with the step of each kind 22.
    std::vector<std::string> remoteEvents()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> seen;
        for (const EventPtr& event : events_) {
            // Other events, such as EVENT_UPDATE_COMPLETE, are left out, so the tests can compare
            // the whole list. The kind is what makes the cast to the step event valid.
            if (event->kind == EVENT_REMOTE_UPDATE_STEP)
                seen.push_back("step " + std::to_string(
                                             static_cast<EventTemplate<RemoteUpdateStep::e>&>(*event).value));
            else if (event->kind == EVENT_REMOTE_UPDATE_FAILED || event->kind == EVENT_SHOW_UPDATE_ERROR)
                seen.push_back("kind " + std::to_string(event->kind));
        }
        return seen;
    }
    // Looks at the unfiltered events, which lets SetUp wait for one that remoteEvents() leaves
    // out.
    bool has(int32_t kind)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::any_of(events_.begin(), events_.end(), [kind](const EventPtr& e) { return e->kind == kind; });
    }
    std::vector<int32_t> answers()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_;
    }

private:
    std::mutex mutex_;
    std::vector<EventPtr> events_;
    std::vector<int32_t> answers_;
};

// Adds a running Core to the fixture. No test here calls plan(), because the Core does the first
// update itself once the front end has announced itself.
class ComponentManagementFrameUITest : public ComponentManagementFrameTest {
protected:
    // Core with a front end, which first brings the required part up to date.
    void SetUp() override
    {
        // The components must be published before the Core starts looking for updates.
        ComponentManagementFrameTest::SetUp();
        Core& core = *Core::getInstance();
        coreLoop = boost::thread([&core] { static_cast<EventHandler&>(core).run(100); });
        core.postEvent(std::make_shared<EventUIStarted>(&ui));
        // Waiting for the first update keeps its events and state changes out of the way: "base"
        // is then at 2, and what the tests see afterwards comes from the game's requests.
        ASSERT_TRUE(test::waitFor([this] { return ui.has(EVENT_UPDATE_COMPLETE); }, kWait));
        startServer();
    }
    // The Core must let go of the front end first. The ui member belongs to this class and is
    // destroyed before the members of the base fixture.
    void TearDown() override
    {
        Core::getInstance()->uiClosing();
        ComponentManagementFrameTest::TearDown();
    }

    RecordingUI ui;
};

TEST_F(ComponentManagementFrameUITest, TheFrontEndHearsAGameRequestedUpdateStartAndFinish)
{
    EXPECT_EQ(ask(GetPartsList()), "PartsList [base=2 broken=0 extra=0]");
    EXPECT_EQ(ask(GetPartInfo("base")), "PartInfoMessage base state=2 progress=100");
    client->send(DownloadPart("extra"));
    EXPECT_EQ(untilUpToDate("extra").back(), "PartInfoMessage extra state=2 progress=100");
    // The events reach the front end separately from the message to the client, so the last
    // message does not mean that both are already there.
    ASSERT_TRUE(test::waitFor([this] { return ui.remoteEvents().size() >= 2; }, kWait));
    EXPECT_THAT(ui.remoteEvents(), ElementsAre("step 0", "step 2"));
}

// The client gets a single error while the front end gets four entries: step 0 at the start, the
// failure and the shown error between, and step 1 at the end, where a successful update has step
// 2. The user is offered to cancel or to get help.
TEST_F(ComponentManagementFrameUITest, TheFrontEndShowsTheErrorOfAGameRequestedUpdate)
{
    client->send(DownloadPart("broken"));
    EXPECT_THAT(untilUpToDate("broken"), ElementsAre("ErrorMessage code=0"));
    ASSERT_TRUE(test::waitFor([this] { return ui.remoteEvents().size() >= 4; }, kWait));
    EXPECT_THAT(ui.remoteEvents(), ElementsAre("step 0", "kind 29", "kind 10", "step 1"));
    EXPECT_THAT(ui.answers(), ElementsAre(AbstractUpdateErrorNotifier::ANSWER_CANCEL | AbstractUpdateErrorNotifier::ANSWER_HELP));
}

} // namespace
