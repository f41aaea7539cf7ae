// The sound proxy on real loopback sockets: the tests play the game clients
// and, except where the stand-in engine is started for real, the engine.
#include "kelto/soundProxy/KeltoSoundProxy.h"

#include "RemoteControlClient.h"
#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Vantor;
using Vantor::sample::SoundClient;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// The limit handed to the log waits and message reads below. A condition that holds sooner ends
// the wait, so only a failing test spends the full ten seconds.
constexpr auto kWait = 10s;
// Just the fixed end of the log line: logContains looks for it as a substring, so the byte count
// written before it does not matter. The limit it names is 4 MiB, 4 * 1024 * 1024.
const std::string kQueueCapLine = "bytes waiting for a peer that does not read them, more than the limit of 4194304";

// Gives each test its own sandbox, log and running proxy, with SoundClient objects playing both
// sides. Nearly all checks read the next unread message of a peer, so an unexpected extra message
// makes the following check fail; this is how the tests also prove that something was not sent.
class KeltoSoundProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VantorConfiguration& configuration = *VantorConfiguration::getInstance();
        // Port 0 lets the proxy choose a free port. It writes its choice back to the
        // configuration, which is shared by the whole process, so both must be set to 0 again
        // before each test.
        configuration.setUnsignedProperty(L"KELTO_SOUND_PROXY_GAME_PORT", 0);
        configuration.setUnsignedProperty(L"KELTO_SOUND_PROXY_ENGINE_PORT", 0);
        // The tests connect as the engine themselves: nothing to start.
        configuration.setProperty(L"KELTO_TARN_CMD", utf8ToWide((sandbox / "no-engine").string()));
        startProxy();
    }
    // Also runs after tests that have stopped the proxy themselves, so a second stop must do no
    // harm.
    void TearDown() override { proxy->stop(2000); }

    // Replaces the proxy and returns once it has reported ready, after which its ports can be
    // used. The wait is for exactly 1, so the counter must be 0 on entry: a test that restarts the
    // proxy resets it first.
    void startProxy()
    {
        proxy = std::make_unique<KeltoSoundProxy>();
        proxy->setReadyCallback([this] { ++ready; });
        ASSERT_TRUE(proxy->start());
        ASSERT_TRUE(test::waitFor([this] { return ready.load() == 1; }, kWait));
    }
    // The port is read at each call, so the helper also reaches a proxy that was restarted on
    // another port.
    std::unique_ptr<SoundClient> game() { return std::make_unique<SoundClient>(proxy->gamePort()); }
    std::unique_ptr<SoundClient> engine() { return std::make_unique<SoundClient>(proxy->enginePort()); }
    // Waits until at least the given number of log messages equal the whole line. The log is never
    // emptied during a test, so the count is cumulative: a test waiting for the second occurrence
    // has to ask for 2. Level names are five characters wide, hence the trailing space in "INFO "
    // and "WARN ".
    bool waitForLog(const std::string& level, const std::string& line, size_t times = 1)
    {
        return test::waitFor(
            [&] {
                const std::vector<std::string> lines = log.messages(level);
                return static_cast<size_t>(std::count(lines.begin(), lines.end(), line)) >= times;
            },
            kWait);
    }
    bool logContains(const std::string& level, const std::string& text)
    {
        for (const std::string& line : log.messages(level))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Messages until the proxy reports a peer cut off for not reading, or
    // far beyond the cap and what loopback sockets buffer.
    void sendUntilCutOff(SoundClient& sender)
    {
        // Each message is 512 KiB, an eighth of the 4 MiB limit. The loop looks at the log before
        // each one and gives up after 64 MiB, that is 128 messages, so it ends even if no peer is
        // ever cut off. Callers must then check the log line themselves.
        const std::string message(512 * 1024, 'x');
        for (size_t sent = 0; sent < 64 * 1024 * 1024 && !logContains("ERROR", kQueueCapLine); sent += message.size())
            sender.send(message);
    }
    // A timeout or a closed connection becomes the text "<nothing>", so a comparison fails with a
    // readable value instead of reading an empty optional.
    static std::string next(SoundClient& peer) { return peer.receive(kWait).value_or("<nothing>"); }
    // The engine is known to the proxy once a client has heard so.
    std::unique_ptr<SoundClient> engineSeenBy(SoundClient& client)
    {
        // The client must already be connected and have read everything sent to it, since its very
        // next message has to be the announcement. Waiting for it ensures that what the test sends
        // next is relayed at once and not kept for later.
        auto connected = engine();
        EXPECT_EQ(next(client), "tarnIsUp|");
        return connected;
    }

    // The order of these members matters. The log lives in the sandbox, and the proxy's callback
    // increments the counter, so the proxy is declared last and destroyed first.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    std::atomic<int> ready{0};
    std::unique_ptr<KeltoSoundProxy> proxy;
};

TEST_F(KeltoSoundProxyTest, WritesThePortsInUseBackToTheConfiguration)
{
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    EXPECT_NE(proxy->gamePort(), 0);
    EXPECT_NE(proxy->enginePort(), 0);
    EXPECT_EQ(configuration.getUnsignedProperty(L"KELTO_SOUND_PROXY_GAME_PORT"), proxy->gamePort());
    EXPECT_EQ(configuration.getUnsignedProperty(L"KELTO_SOUND_PROXY_ENGINE_PORT"), proxy->enginePort());
    EXPECT_TRUE(proxy->isRunning());
    // Starting a proxy that already runs is refused.
    EXPECT_FALSE(proxy->start());
}

TEST_F(KeltoSoundProxyTest, KeepsWhatTheGameSendsUntilTheEngineConnects)
{
    auto client = game();
    client->send("0=>a();");
    client->send("0=>b();");
    client->send("0=>c();");
    // The first message is kept; the others follow it, whether they arrive
    // before the engine or after.
    ASSERT_TRUE(waitForLog("INFO ", "Pas d'engine connecte. On bufferise les donnees recues"));
    auto tarn = engine();
    EXPECT_EQ(next(*tarn), "0=>a();|");
    EXPECT_EQ(next(*tarn), "0=>b();|");
    EXPECT_EQ(next(*tarn), "0=>c();|");
    // The first thing the client hears: nothing told it that its messages were being kept.
    EXPECT_EQ(next(*client), "tarnIsUp|");
}

TEST_F(KeltoSoundProxyTest, WhatIsKeptForAnAbsentEngineStopsAtItsLimitAndNewMessagesFlowOnceItConnects)
{
    auto client = game();
    const std::string body(60000, 'x');
    const size_t perMessage = body.size() + 1; // with its "|"
    // Whole messages only. With the limit of 1048576 bytes, 1048576 / 60001 gives 17 kept
    // messages, 1020017 bytes in all; the 28559 bytes left cannot hold another. The loop below
    // sends 20, so exactly 3 are dropped.
    const size_t kept = KeltoSoundProxy::kMaximumPendingBytes / perMessage;
    for (size_t i = 0; i < kept + 3; ++i)
        client->send(std::to_string(i % 10) + body.substr(1));
    const std::string dropped = "Plus de 1048576 octets en attente du soundEngine : message de " +
                                std::to_string(perMessage) + " octets ignore";
    // The third warning shows that all messages have been handled. Were the engine to connect
    // sooner, late messages would reach it directly and the number kept would be wrong.
    ASSERT_TRUE(waitForLog("WARN ", dropped, 3));

    auto tarn = engine();
    for (size_t i = 0; i < kept; ++i)
        ASSERT_EQ(next(*tarn), std::to_string(i % 10) + body.substr(1) + "|") << "message " << i;
    EXPECT_EQ(next(*client), "tarnIsUp|");
    client->send("0=>after();");
    EXPECT_EQ(next(*tarn), "0=>after();|") << "nothing of the dropped messages comes after the kept ones";
}

TEST_F(KeltoSoundProxyTest, RelaysBothWaysAndTellsLateClientsTheEngineIsUp)
{
    auto first = game();
    auto tarn = engineSeenBy(*first);
    auto second = game();
    // The engine was there before this client, so the announcement comes on connecting and not
    // only when an engine arrives.
    EXPECT_EQ(next(*second), "tarnIsUp|");

    first->send("0=>play(1);");
    EXPECT_EQ(next(*tarn), "0=>play(1);|");
    // Two messages in one write: the proxy must split them at the "|" and give both to each
    // client, in order.
    tarn->send("sound:done|sound:next");
    for (SoundClient* client : {first.get(), second.get()}) {
        EXPECT_EQ(next(*client), "sound:done|");
        EXPECT_EQ(next(*client), "sound:next|");
    }
}

TEST_F(KeltoSoundProxyTest, ASecondEngineIsToldToQuitAndTheFirstKeepsWorking)
{
    auto client = game();
    auto tarn = engineSeenBy(*client);
    auto intruder = engine();
    EXPECT_EQ(next(*intruder), "0=>Quit()|");
    EXPECT_FALSE(intruder->receive(kWait));
    // An empty receive alone could also be a timeout; closed() tells that the proxy really ended
    // the connection.
    EXPECT_TRUE(intruder->closed());

    client->send("0=>still();");
    EXPECT_EQ(next(*tarn), "0=>still();|");
    tarn->send("ok|");
    EXPECT_EQ(next(*client), "ok|") << "the client heard nothing of the intruder";
}

TEST_F(KeltoSoundProxyTest, AnEngineLeavingIsAnnouncedAndTheNextOneGetsOnlyNewMessages)
{
    auto client = game();
    auto tarn = engineSeenBy(*client);
    client->send("0=>before();");
    EXPECT_EQ(next(*tarn), "0=>before();|");
    tarn->close();
    // Hearing this before sending again is essential: otherwise the next message could still go to
    // the engine that is leaving instead of being kept for its replacement.
    EXPECT_EQ(next(*client), "tarnShutDown|");

    client->send("0=>after();");
    auto replacement = engine();
    // The replacement's first message is the new one, so what the former engine already received
    // is not repeated.
    EXPECT_EQ(next(*replacement), "0=>after();|");
    EXPECT_EQ(next(*client), "tarnIsUp|");
}

TEST_F(KeltoSoundProxyTest, ALeavingClientSaysGoodByeWithItsLastMessageAndTheLastOneEndsTheEngine)
{
    // On leaving, a client's last message is sent to the engine once more, behind a good-bye:
    // after "0=>two();" comes "0=>sayGoodBye();0=>two();|". A client that sent nothing has nothing
    // to repeat, and the engine hears only that it must quit.
    const struct {
        const char* what;
        std::vector<std::string> sent;
        std::vector<std::string> engineHears;
    } cases[] = {
        {"two messages sent", {"0=>one();", "0=>two();"},
         {"0=>one();|", "0=>two();|", "0=>sayGoodBye();0=>two();|", "0=>Quit()|"}},
        {"nothing sent", {}, {"0=>Quit()|"}},
    };
    size_t enginesGone = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = game();
        auto tarn = engineSeenBy(*client);
        for (const std::string& message : c.sent)
            client->send(message);
        // Only once the engine has everything does the client leave.
        std::vector<std::string> heard;
        for (size_t i = 0; i < c.sent.size(); ++i)
            heard.push_back(next(*tarn));
        client->close();
        // Ends even when a message is missing, because next() then adds "<nothing>" and the
        // comparison shows which one was absent.
        while (heard.size() < c.engineHears.size())
            heard.push_back(next(*tarn));
        EXPECT_EQ(heard, c.engineHears);
        tarn->close();
        ++enginesGone;
        // The next case may only connect its engine once the proxy has let go of this one, or it
        // would be turned away as a second engine. The same line is logged in each case, hence the
        // growing count.
        ASSERT_TRUE(waitForLog("DEBUG", "Callback ENGINE : connection closed ! Remotely : 1.", enginesGone));
    }
}

// A game started again at once (exit code 42) connects while the engine the
// previous one left is still quitting: it is not given that engine, what it
// sends waits, and a new engine is started as soon as the old one has gone.
TEST_F(KeltoSoundProxyTest, AGameBackBeforeTheEngineHasQuitGetsANewOne)
{
    auto first = game();
    auto tarn = engineSeenBy(*first);
    first->close();
    // The engine has been told to quit but its connection stays open until the test closes it
    // below. The relaunched game connects within that gap.
    EXPECT_EQ(next(*tarn), "0=>Quit()|");

    auto relaunched = game();
    relaunched->send("0=>again();");
    // Proves that the message was kept although the old engine's connection is still open.
    ASSERT_TRUE(waitForLog("INFO ", "Pas d'engine connecte. On bufferise les donnees recues"));
    tarn->close();
    ASSERT_TRUE(test::waitFor(
        [this] {
            // The command line is logged for each engine the proxy sets out to start, even though
            // this fixture's command starts nothing, so counting lines with that prefix counts the
            // attempts.
            const std::vector<std::string> lines = log.messages("DEBUG");
            return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                       return line.rfind("Tarn command line: ", 0) == 0;
                   }) == 2;
        },
        kWait))
        << "the first client started one engine, the relaunched game another";
    auto replacement = engine();
    EXPECT_EQ(next(*replacement), "0=>again();|");
    EXPECT_EQ(next(*relaunched), "tarnIsUp|") << "never told of the engine that was quitting";
}

TEST_F(KeltoSoundProxyTest, StopTellsTheEngineToQuitClosesEverythingAndReportsReadyAgain)
{
    auto client = game();
    auto tarn = engineSeenBy(*client);
    proxy->stop(2000);
    // The order to quit must reach the engine before its connection is closed.
    EXPECT_EQ(next(*tarn), "0=>Quit()|");
    EXPECT_FALSE(tarn->receive(kWait));
    EXPECT_TRUE(tarn->closed());
    EXPECT_FALSE(client->receive(kWait));
    EXPECT_TRUE(client->closed());
    EXPECT_FALSE(proxy->isRunning());
    // The callback runs once when the proxy is ready and once more when it stops.
    EXPECT_EQ(ready.load(), 2);
    EXPECT_THAT(log.messages("INFO "), Contains("Client connections to close : 1"));
}

TEST_F(KeltoSoundProxyTest, AClientSendingWithoutEndIsCutOffAndOthersGoOn)
{
    auto hostile = game();
    auto client = game();
    auto tarn = engineSeenBy(*client);
    // Reads the announcement first, so that the empty receive below can only mean that nothing
    // more came.
    EXPECT_EQ(next(*hostile), "tarnIsUp|");
    try {
        // 2 MiB without a "|" inside: the proxy would have to hold a message whose end does not
        // come.
        hostile->send(std::string(2 * 1024 * 1024, 'x'));
    } catch (const boost::system::system_error&) {
        // Cut off before all of it was written: the pipe broke under the write.
    }
    EXPECT_FALSE(hostile->receive(kWait));
    EXPECT_TRUE(hostile->closed());
    client->send("0=>fine();");
    EXPECT_EQ(next(*tarn), "0=>fine();|");
}

TEST_F(KeltoSoundProxyTest, AFloodOfClientsIsCutAtTheLimit)
{
    auto tarnClient = game();
    auto tarn = engineSeenBy(*tarnClient);
    std::vector<std::unique_ptr<SoundClient>> clients;
    // Opens two clients more than the limit, and tarnClient already holds a place. With a limit of
    // 10, for example, 12 are opened here: 9 are welcomed and 3 refused.
    for (size_t i = 1; i < KeltoSoundProxy::kMaximumClients + 3; ++i)
        clients.push_back(game());
    size_t welcomed = 0;
    size_t refused = 0;
    for (auto& client : clients) {
        std::optional<std::string> first = client->receive(kWait);
        if (first == "tarnIsUp|")
            ++welcomed;
        else if (client->closed())
            ++refused;
    }
    EXPECT_EQ(welcomed, KeltoSoundProxy::kMaximumClients - 1);
    EXPECT_EQ(refused, 3u);
}

// Another program listens on the configured game port: the proxy takes a
// free port instead and the game's command line names that one.
TEST_F(KeltoSoundProxyTest, AConfiguredPortHeldByAnotherProgramGivesWayToAFreeOneThatTheGameIsGiven)
{
    proxy->stop(2000);
    boost::asio::io_context other;
    // Binding and listening is enough to hold the port, so the io_context never has to run.
    boost::asio::ip::tcp::acceptor holder(
        other, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
    const uint16_t held = holder.local_endpoint().port();
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    configuration.setUnsignedProperty(L"KELTO_SOUND_PROXY_GAME_PORT", held);
    // Stopping raised the counter to 2, and startProxy waits for exactly 1. The reset must
    // therefore come after the stop.
    ready = 0;
    startProxy();

    const uint16_t port = proxy->gamePort();
    EXPECT_NE(port, held);
    ASSERT_NE(port, 0);
    EXPECT_EQ(configuration.getUnsignedProperty(L"KELTO_SOUND_PROXY_GAME_PORT"), port);
    // The space after the number makes the match exact: without it, port 5000 would also be found
    // in 50001.
    EXPECT_THAT(wideToUtf8(configuration.expand(configuration.getProperty(L"GAME_CMD"))),
                HasSubstr("--tarn-client-port=" + std::to_string(port) + " "));
    auto client = game();
    auto tarn = engineSeenBy(*client);
    client->send("0=>reached();");
    EXPECT_EQ(next(*tarn), "0=>reached();|");
}

// What the engine sends goes to every client; one that never reads is cut
// off instead of making the launcher hold all of it.
TEST_F(KeltoSoundProxyTest, AClientThatDoesNotReadIsCutOffInsteadOfPilingUpTheEnginesOutput)
{
    auto idle = game();
    auto tarn = engineSeenBy(*idle);
    sendUntilCutOff(*tarn);
    // "Remotely : 0" marks a connection ended by the proxy itself; when the peer closes, the line
    // says 1. The whole line is compared, so idle must be the only client.
    EXPECT_TRUE(waitForLog("DEBUG", "Callback CLIENT : connection closed ! Remotely : 0. Now : 0 connections"));
    EXPECT_TRUE(logContains("ERROR", kQueueCapLine));
    EXPECT_EQ(next(*tarn), "0=>Quit()|") << "the last client gone, the engine is told to quit";
}

// What the game sends goes to the engine; an engine that never reads is cut
// off, and the clients hear that it is gone.
TEST_F(KeltoSoundProxyTest, AnEngineThatDoesNotReadIsCutOffAndTheClientsAreTold)
{
    auto client = game();
    auto tarn = engineSeenBy(*client);
    sendUntilCutOff(*client);
    EXPECT_TRUE(waitForLog("DEBUG", "Callback ENGINE : connection closed ! Remotely : 0."));
    EXPECT_TRUE(logContains("ERROR", kQueueCapLine));
    // The sending client is not punished for the engine's silence: it stays connected and gets the
    // news.
    EXPECT_EQ(next(*client), "tarnShutDown|");
}

// The engine started for real: the stand-in sound engine.
class KeltoSoundProxyEngineTest : public KeltoSoundProxyTest {
protected:
    // Does not call the base SetUp, which would start the proxy before the engine's command is in
    // place.
    void SetUp() override
    {
        VantorConfiguration& configuration = *VantorConfiguration::getInstance();
        configuration.setUnsignedProperty(L"KELTO_SOUND_PROXY_GAME_PORT", 0);
        configuration.setUnsignedProperty(L"KELTO_SOUND_PROXY_ENGINE_PORT", 0);
        configuration.setProperty(L"KELTO_SOUND_PROXY_EXECUTABLE", utf8ToWide(SAMPLE_SOUND_ENGINE_PATH));
        // The port must stay a placeholder here: it is still 0 and gets its real value only when
        // the proxy has started and written it back.
        configuration.setProperty(L"KELTO_TARN_CMD",
                                  L"{%KELTO_SOUND_PROXY_EXECUTABLE%} --tarn-engine-port={%KELTO_SOUND_PROXY_ENGINE_PORT%}"
                                  L" --log-file=" + utf8ToWide((sandbox / "engine.log").string()) + L" ");
        startProxy();
    }
    std::string engineLog() { return test::readFile(sandbox / "engine.log"); }
};

TEST_F(KeltoSoundProxyEngineTest, TheFirstClientStartsTheEngineWhichAnswersAndQuitsWithTheLastClient)
{
    auto client = game();
    // May be sent before the engine has started; the proxy then keeps it. In either case the
    // announcement comes before the engine's answer.
    client->send("0=>hello();");
    EXPECT_EQ(next(*client), "tarnIsUp|");
    EXPECT_EQ(next(*client), "engine:0=>hello();|");
    auto second = game();
    EXPECT_EQ(next(*second), "tarnIsUp|");

    second->close();
    client->close();
    // The engine is a separate process, so its log file is polled until the word appears.
    ASSERT_TRUE(test::waitFor([this] { return engineLog().find("quitting") != std::string::npos; }, kWait))
        << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr("received: 0=>hello();|"));
    EXPECT_THAT(log.messages("DEBUG"), Contains(HasSubstr("Tarn command line: " SAMPLE_SOUND_ENGINE_PATH)));
}

TEST_F(KeltoSoundProxyEngineTest, AGameStartedAgainAtOnceHasItsSound)
{
    auto first = game();
    first->send("0=>menu();");
    EXPECT_EQ(next(*first), "tarnIsUp|");
    EXPECT_EQ(next(*first), "engine:0=>menu();|");
    first->close();
    // Nothing is waited for between the close and this connection, so the old engine may still be
    // running. The answer below must come whichever of the two is faster.
    auto relaunched = game();
    relaunched->send("0=>again();");
    EXPECT_EQ(next(*relaunched), "tarnIsUp|");
    EXPECT_EQ(next(*relaunched), "engine:0=>again();|");
}

} // namespace
