// A whole session of the stand-in game against the live services: the
// remote-control server answering from an update manager fed by nginx, and
// the sound proxy, which starts the stand-in sound engine. The game is
// started from the launcher's own game command line; both sides' logs are
// printed, so a run of this test shows the session as it happened.
#include "kelto/PublishedComponents.h"
#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/i18n.h"
#include "kelto/remoteControl/frames/ComponentManagementFrame.h"
#include "kelto/soundProxy/KeltoSoundProxy.h"
#include "remoteControl/RemoteControlServer.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/NginxServer.h"
#include "support/TestSandbox.h"
#include "support/UpdateManagerSandbox.h"
#include "system/CommandLine.h"
#include "update/UpdateManager.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <atomic>
#include <iostream>

namespace fs = boost::filesystem;
using namespace Vantor;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// The longest any single wait may take, not a delay: a wait ends as soon as its condition holds.
constexpr auto kWait = 60s;

TEST(SampleGameSessionTest, TheStandInGameTalksToBothServicesAndAsksToBeStartedAgain)
{
    test::TestSandbox sandbox;
    test::LogCapture log(sandbox / "vantor.log");
    test::NginxServer nginx(sandbox / "www");
    // The manager needs the server's address, so nginx has to be constructed before it.
    test::UpdateManagerSandbox updates(sandbox / "game",
                                       {.updateUrl = nginx.url("/updater/"), .servicesUrl = nginx.url("")});
    // "extra" is optional, which leaves it for the game to request with download:extra further
    // down.
    test::publishComponents(sandbox / "www", nginx.url(""), {{"base"}, {"extra", true, "extra content"}});

    i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    configuration.setProperty(L"GAME_EXECUTABLE", utf8ToWide(SAMPLE_GAME_PATH));
    configuration.setProperty(L"KELTO_SOUND_PROXY_EXECUTABLE", utf8ToWide(SAMPLE_SOUND_ENGINE_PATH));
    const fs::path engineLog = sandbox / "engine.log";
    // The option is added to the configured command instead of replacing it, and the closing space
    // keeps it apart from text appended later.
    configuration.setProperty(L"KELTO_TARN_CMD", configuration.getProperty(L"KELTO_TARN_CMD") + L"--log-file="
                                                     + utf8ToWide(engineLog.string()) + L" ");
    configuration.setUnsignedProperty(L"KELTO_SOUND_PROXY_GAME_PORT", 0);
    configuration.setUnsignedProperty(L"KELTO_SOUND_PROXY_ENGINE_PORT", 0);
    // The definitions must be published by now, since the patches are computed from what nginx
    // serves.
    ASSERT_EQ(UpdateManager::getInstance()->computePatches(), LOADING_OK);

    // The services as the game manager starts them: ready twice, then play.
    std::atomic<int> ready{0};
    // Both services count up the same number from their ready callbacks. It is atomic because the
    // test thread polls it while the services run.
    RemoteControl::Server server;
    server.setProtocolHandlerFactory(KeltoRemoteControl::ComponentManagementFrame::protocolHandlerFactory(server));
    server.setReadyCallback([&ready] { ++ready; });
    // Port 0 lets the system choose a free port, so the real number has to be read back with
    // getPort().
    server.setPort(0);
    KeltoSoundProxy proxy;
    proxy.setReadyCallback([&ready] { ++ready; });
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(proxy.start());
    ASSERT_TRUE(test::waitFor([&ready] { return ready.load() == 2; }, kWait));
    // Set once the server is ready and before GAME_CMD is expanded below, so that the expanded
    // command can carry the port actually in use.
    configuration.setUnsignedProperty(L"KELTO_REMOTE_CONTROL_PORT", server.getPort());

    // The property is expanded first and split afterwards, so values put in by the expansion are
    // split into words along with the rest. The first word is the program, the others are its
    // arguments.
    std::vector<std::string> words =
        splitCommandLine(wideToUtf8(configuration.expand(configuration.getProperty(L"GAME_CMD"))));
    ASSERT_FALSE(words.empty());
    const std::string program = words.front();
    std::vector<std::string> arguments(words.begin() + 1, words.end());
    // The requests are the source of the "remote received" lines expected at the end: parts gives
    // PartsList, info:base and download:extra give PartInfoMessage lines, and getspeed reads back
    // the 4 that setspeed sent. The exit code 42 comes back through wait().
    arguments.insert(arguments.end(), {"--sysinfos=T1NfTkFNRTpMaW51eAo", "--sound=0=>playMusic(menu);",
                                       "--sound=0=>playSound(click);",
                                       "--requests=parts,info:base,download:extra,setspeed:4,getspeed",
                                       "--exit-code=42"});
    std::vector<std::string> gameLines;
    {
        test::ChildProcess gameProcess(program, arguments, {});
        // Collects the output until readLine gives nothing, and asks for the exit code after that.
        while (std::optional<std::string> line = gameProcess.readLine(kWait))
            gameLines.push_back(*line);
        EXPECT_EQ(gameProcess.wait(kWait), 42);
    }
    // The game's sound connection was the last: the engine is told to quit.
    ASSERT_TRUE(test::waitFor([&] { return test::readFile(engineLog).find("quitting") != std::string::npos; },
                              kWait));
    // The services are stopped after the engine has logged that it is quitting, so that log line
    // comes from the game's disconnection and not from this stop.
    proxy.stop(2000);
    server.stop(2000);

    // Printed ahead of the expectations, so the session can be read even when one of them fails.
    std::cout << "---- sample-game (" << program << ")\n";
    for (const std::string& line : gameLines)
        std::cout << line << "\n";
    std::cout << "---- sample-sound-engine\n" << test::readFile(engineLog) << "----" << std::endl;

    EXPECT_THAT(gameLines, Contains("[sample-game] remote received: PartsList [base=0 extra=0]"));
    // No update has run before the game starts, so even the required "base" is still in state 0
    // here.
    EXPECT_THAT(gameLines, Contains("[sample-game] remote received: PartInfoMessage base state=0 progress=0"));
    EXPECT_THAT(gameLines, Contains("[sample-game] remote received: PartInfoMessage extra state=2 progress=100"));
    EXPECT_THAT(gameLines, Contains("[sample-game] remote received: DownloadCurrentSpeed level=4"));
    EXPECT_THAT(gameLines, Contains("[sample-game] sound received: tarnIsUp|"));
    EXPECT_THAT(gameLines, Contains("[sample-game] sound received: engine:0=>playSound(click);|"));
    EXPECT_THAT(test::readFile(engineLog), HasSubstr("received: 0=>sayGoodBye();0=>playSound(click);|"));
    EXPECT_EQ(test::readFile(sandbox / "game" / "extra.dat"), "extra content");
    UpdateManager::getInstance()->stop();
}

} // namespace
