// The game manager with the stand-in game and sound engine installed in a
// sandboxed game directory and started for real; its events are recorded
// instead of going to Core and a front end.
#include "kelto/KeltoGameManager.h"

#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/i18n.h"
#include "kelto/air/AirInstaller.h"
#include "kelto/air/AirRuntimeFiles.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <algorithm>
#include <iostream>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace fs = boost::filesystem;
using namespace Vantor;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Plays through whole launches: launch() brings up the sound proxy and the remote control server,
// their ready notices lead to the start of the game, and the end of the last game leads to a quit
// request. The fixture installs the executables, points the configuration at them and records the
// events in two vectors that share one mutex. Tests wait for a recorded event or notice before
// they look at the logs, because the work goes on after launch() returns. This constant is the
// upper limit for each such wait.
constexpr auto kWait = 60s;

// Sets the permissions explicitly to read, write and execute for the owner, so the copy can be
// started whatever mode the source had. An existing target is overwritten.
void install(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::owner_all);
}

class KeltoGameManagerTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the current directory is already the game directory.
    // The configuration has to be complete before a test calls launch().
    void SetUp() override
    {
        fs::create_directories(game);
        install(SAMPLE_GAME_PATH, game / "Kelto");
        install(SAMPLE_SOUND_ENGINE_PATH, game / "tarn" / "Tarn");
        environment.withoutSystemProxy();
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
        VantorConfiguration& configuration = *VantorConfiguration::getInstance();
        configuration.setProperty(L"GAME_EXECUTABLE_DEFAULT", L"Kelto");
        configuration.setProperty(L"KELTO_SOUND_PROXY_EXECUTABLE", L"tarn/Tarn");
        // Any free port: the game must learn the ones really in use.
        configuration.setUnsignedProperty(L"KELTO_REMOTE_CONTROL_PORT", 0);
        configuration.setUnsignedProperty(L"KELTO_SOUND_PROXY_GAME_PORT", 0);
        configuration.setUnsignedProperty(L"KELTO_SOUND_PROXY_ENGINE_PORT", 0);
        // The options are appended to the configured value, so its own arguments stay in place.
        // The trailing space separates them from whatever is added behind them.
        configuration.setProperty(L"GAME_CMD", configuration.getProperty(L"GAME_CMD")
                                                   + L"--requests=parts --timeout-ms=20000 --log-file="
                                                   + utf8ToWide(gameLog.string()) + L" ");
        configuration.setProperty(L"KELTO_TARN_CMD", configuration.getProperty(L"KELTO_TARN_CMD") + L"--log-file="
                                                         + utf8ToWide(engineLog.string()) + L" ");
        // Replaces the runtime check with a fixed answer, so that the default executable is chosen
        // whatever is installed on the machine running the tests.
        manager().setExecutableCheck([] { return false; });
        recordEvents();
    }

    // The sinks belong to the current manager instance, so this has to be called again after
    // deleteInstance(). The user interface sink returns a result, the Core sink does not.
    void recordEvents()
    {
        manager().setEventSinks({[this](EventPtr event) { return record(userInterfaceEvents, event); },
                                 [this](EventPtr event) { record(coreEvents, event); }});
    }

    // The manager is a singleton and its sinks hold a pointer to this fixture, so it has to be
    // deleted before the fixture is destroyed. The next getInstance() then starts from a new
    // manager.
    void TearDown() override
    {
        manager().stopServices();
        // The stand-in engine ends on the proxy's quit command or its
        // closed connection.
        KeltoGameManager::deleteInstance();
    }

    static KeltoGameManager& manager() { return *KeltoGameManager::getInstance(); }

    // May be called from the manager's threads while the test reads, hence the lock. The constant
    // true is the result the user interface sink has to return.
    bool record(std::vector<int>& events, const EventPtr& event)
    {
        std::lock_guard<std::mutex> guard(eventsMutex);
        events.push_back(event->kind);
        return true;
    }

    // Returns a copy made under the lock, so a matcher works on a list that no longer changes.
    std::vector<int> recorded(const std::vector<int>& events)
    {
        std::lock_guard<std::mutex> guard(eventsMutex);
        return events;
    }

    // Returns as soon as Core has received any event at all; the tests compare the exact list
    // afterwards. On a timeout it returns false, and the callers then print the game's output.
    bool quitRequested()
    {
        return test::waitFor([this] { return !recorded(coreEvents).empty(); }, kWait);
    }

    // Gives an empty text when the game has not written its log yet, so it can also be used in
    // failure messages for a game that never started.
    std::string gameOutput() const { return fs::exists(gameLog) ? test::readFile(gameLog) : std::string(); }

    // Counts the messages that begin with the text, not those that merely contain it. "Starting "
    // therefore counts the start of any executable, while "Starting KeltoMod " counts only that
    // one. The level name is passed padded to five characters.
    size_t countInLog(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : log.messages("INFO "))
            count += line.rfind(text, 0) == 0 ? 1 : 0;
        return count;
    }

    // Declaration order matters from here on: the log and the paths are built from the sandbox,
    // and destruction runs in reverse, so the sandbox goes last.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    test::ScopedEnvironment environment;
    fs::path game = sandbox / "game";
    fs::path gameLog = sandbox / "game.log";
    fs::path engineLog = sandbox / "engine.log";
    // The comma expression creates the directory before its path is handed over, because a process
    // can't change into a directory that doesn't exist yet. This happens before SetUp() runs.
    test::ScopedCurrentDirectory inGame{(fs::create_directories(sandbox / "game"), sandbox / "game")};
    std::mutex eventsMutex;
    std::vector<int> userInterfaceEvents;
    std::vector<int> coreEvents;
};

TEST_F(KeltoGameManagerTest, ThePlayRequestStartsBothServicesThenTheGameWithThePortsInUse)
{
    manager().launch();
    ASSERT_TRUE(quitRequested()) << gameOutput();

    const std::string output = gameOutput();
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    // Read only after the game has run: SetUp() stored 0, and the manager replaces it with the
    // port in use. The game's own output must show the same numbers.
    const std::string soundPort = std::to_string(configuration.getUnsignedProperty(L"KELTO_SOUND_PROXY_GAME_PORT"));
    const std::string remotePort = std::to_string(configuration.getUnsignedProperty(L"KELTO_REMOTE_CONTROL_PORT"));
    EXPECT_NE(soundPort, "0");
    EXPECT_NE(remotePort, "0");
    EXPECT_THAT(output, HasSubstr("started: lang=en tarn-client-port=" + soundPort + " update-server-port=" + remotePort));
    EXPECT_THAT(output, HasSubstr("remote received: PartsList"));
    EXPECT_THAT(output, HasSubstr("sound received: engine:0=>playMusic(menu);|"));
    EXPECT_THAT(output, HasSubstr("exiting with code 0"));
    // The engine ends separately from the game, so its last log line may come after the quit
    // request and needs a wait of its own.
    EXPECT_TRUE(test::waitFor([&] { return test::readFile(engineLog).find("quitting") != std::string::npos; }, kWait));
    EXPECT_THAT(recorded(coreEvents), ElementsAre(EVENT_QUIT_REQUEST));
    EXPECT_THAT(recorded(userInterfaceEvents), ElementsAre(EVENT_GAME_STARTED_MINIMIZE));
    EXPECT_THAT(log.messages("INFO "), Contains("Kelto s'est ferme avec le code retour 0"));
    EXPECT_THAT(log.messages("DEBUG"), Contains("remote Control Server demarre"));
    EXPECT_EQ(manager().runningGameCount(), 0);
}

TEST_F(KeltoGameManagerTest, ExitCode42StartsTheGameAgainWithoutAskingToQuit)
{
    // With this file in the game directory the first run ends with code 42 and the next with 0,
    // which gives two "Starting " lines but a single quit request.
    sandbox.writeFile("game/relaunch-once", "");
    manager().launch();
    ASSERT_TRUE(quitRequested()) << gameOutput();

    EXPECT_THAT(log.messages("INFO "), Contains("Code retour 42 : on relance le jeu"));
    EXPECT_EQ(countInLog("Starting "), 2u);
    EXPECT_THAT(gameOutput(), HasSubstr("exiting with code 42"));
    EXPECT_THAT(gameOutput(), HasSubstr("exiting with code 0"));
    // One quit request: the one after the second run's 0.
    EXPECT_THAT(recorded(coreEvents), ElementsAre(EVENT_QUIT_REQUEST));
}

TEST_F(KeltoGameManagerTest, OnlyTheEndOfTheLastGameAsksToQuit)
{
    // The first argument is the exit code, the second the number of games still running. With one
    // left, neither code 0 nor code 3 asks to quit; only the call with none left does. No wait is
    // needed, as the event is recorded before the call returns.
    manager().onGameExited(0, 1);
    manager().onGameExited(3, 1);
    EXPECT_TRUE(recorded(coreEvents).empty());
    manager().onGameExited(0, 0);
    EXPECT_THAT(recorded(coreEvents), ElementsAre(EVENT_QUIT_REQUEST));
}

TEST_F(KeltoGameManagerTest, WithoutTheSoundEngineTheFirstRequestWarnsAndTheSecondStartsTheGame)
{
    fs::remove_all(game / "tarn");
    manager().launch();
    // The server's notice is the only one: no game.
    ASSERT_TRUE(test::waitFor([] { return manager().readyNotifications() == 1; }, kWait));
    EXPECT_EQ(manager().runningGameCount(), 0);
    EXPECT_EQ(countInLog("Starting "), 0u);
    EXPECT_THAT(recorded(userInterfaceEvents), ElementsAre(EVENT_SOUND_ENGINE_MISSING));
    EXPECT_THAT(log.messages("DEBUG"), Contains(HasSubstr("Tarn introuvable, on previent l'utilisateur")));

    // The warning doesn't block a second attempt: this request starts the game although the engine
    // is still missing.
    manager().launch();
    ASSERT_TRUE(quitRequested()) << gameOutput();
    EXPECT_EQ(countInLog("Starting "), 1u);
    EXPECT_THAT(gameOutput(), HasSubstr("exiting with code 0"));
}

TEST_F(KeltoGameManagerTest, LaterReadyNoticesStartNothing)
{
    manager().launch();
    ASSERT_TRUE(quitRequested()) << gameOutput();
    // Fixes the starting point at exactly one start, so the two extra notices below can be judged
    // by the count staying the same.
    ASSERT_EQ(countInLog("Starting "), 1u);
    manager().onServiceReady();
    manager().onServiceReady();
    EXPECT_EQ(countInLog("Starting "), 1u);
    EXPECT_EQ(manager().runningGameCount(), 0);
}

TEST_F(KeltoGameManagerTest, AMissingGameIsReportedAndNothingStarts)
{
    fs::remove(game / "Kelto");
    manager().launch();
    ASSERT_TRUE(test::waitFor([this] { return !recorded(userInterfaceEvents).empty(); }, kWait));
    EXPECT_THAT(recorded(userInterfaceEvents), ElementsAre(EVENT_GAME_EXECUTABLE_MISSING));
    EXPECT_EQ(manager().runningGameCount(), 0);
    EXPECT_THAT(log.messages("DEBUG"), Contains(HasSubstr("Executable du jeu introuvable")));
}

// The manager as the program makes it asks the runtime check, which picks
// the modified executable once the shipped runtime is registered for it.
TEST_F(KeltoGameManagerTest, TheRuntimeCheckChoosesTheModifiedExecutable)
{
    environment.set("VANTOR_REGISTRY_DIR", (sandbox / "registry").string());
    test::registerRuntimeComponent(AirInstaller::Codes::builtIn().runtimeProducts[0],
                                   sandbox.writeFile("system/Adobe AIR.dll", "AIR 2.0"));
    test::shipRuntime(game, "2.0");
    install(SAMPLE_GAME_PATH, game / "KeltoMod");
    VantorConfiguration::getInstance()->setProperty(L"GAME_EXECUTABLE_MOD", L"KeltoMod");
    // Drops the instance whose check SetUp() had replaced. The next one is created with its own
    // check, and it needs the recording sinks again.
    KeltoGameManager::deleteInstance();
    recordEvents();

    manager().launch();
    ASSERT_TRUE(quitRequested()) << gameOutput();
    EXPECT_EQ(countInLog("Starting KeltoMod "), 1u);
    EXPECT_THAT(gameOutput(), HasSubstr("exiting with code 0"));
    EXPECT_THAT(log.messages("INFO "),
                Contains("  Kelto Binary path is now ok, binary file present. Everything's fine."));
}

// Programs of the same names earlier on PATH are never run: the game and
// the engine are the ones in the game directory.
TEST_F(KeltoGameManagerTest, TheGameAndTheEngineAreNeverLookedUpThroughPath)
{
    const fs::path impostors = sandbox / "impostors";
    const fs::path ran = sandbox / "impostor-ran";
    for (const char* name : {"Kelto", "Tarn"}) {
        // Each script writes the path it was started by into a shared file, so the mere existence
        // of that file shows that one of them ran.
        sandbox.writeFile(fs::path("impostors") / name, "#!/bin/sh\necho \"$0\" >> " + ran.string() + "\n");
        fs::permissions(impostors / name, fs::owner_all);
    }
    const char* path = std::getenv("PATH");
    // The directory goes in front, so a lookup would find these scripts first. The rest of PATH is
    // kept because other programs may still be needed.
    environment.set("PATH", impostors.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    // The engine is configured by its bare name here, since only a name without a slash is
    // searched for on PATH; the usual "tarn/Tarn" would prove nothing.
    install(SAMPLE_SOUND_ENGINE_PATH, game / "Tarn");
    VantorConfiguration::getInstance()->setProperty(L"KELTO_SOUND_PROXY_EXECUTABLE", L"Tarn");

    manager().launch();
    ASSERT_TRUE(quitRequested()) << gameOutput();
    EXPECT_THAT(gameOutput(), HasSubstr("sound received: engine:"));
    EXPECT_FALSE(fs::exists(ran)) << test::readFile(ran) << test::readFile(log.file());
}

// "--sysinfos=" in Base64 without padding and without the MAC address.
TEST_F(KeltoGameManagerTest, TheSysinfosArgumentLeavesOutTheMacAddressAndThePadding)
{
    const std::string commandLine = wideToUtf8(manager().buildGameCommandLine());
    const size_t at = commandLine.find("--sysinfos=");
    ASSERT_NE(at, std::string::npos);
    // Skips the 11 characters of "--sysinfos=" and takes everything up to the end of the command
    // line. The check for spaces below therefore also shows that no other argument follows.
    const std::string encoded = commandLine.substr(at + 11);
    ASSERT_FALSE(encoded.empty());
    EXPECT_EQ(encoded.find('='), std::string::npos);
    EXPECT_EQ(encoded.find(' '), std::string::npos);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    uint32_t bits = 0;
    int count = 0;
    // Each character adds six bits, and a byte is taken from the top as soon as eight are there.
    // For "QQ", 16 and 16 give 1040 with 12 bits; shifting right by 4 yields 65, the letter A, and
    // the 4 remaining bits are dropped. Old bits may run off the top of the 32, as no more than
    // the lowest 12 are ever needed.
    for (char c : encoded) {
        const size_t value = alphabet.find(c);
        ASSERT_NE(value, std::string::npos) << c;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            decoded += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    EXPECT_THAT(decoded, HasSubstr("CPU_CORES:"));
    EXPECT_EQ(decoded.find("MAC_ADDRESS"), std::string::npos);
    // The final line break shows that the end of the text survives although the padding is left
    // out.
    EXPECT_EQ(decoded.back(), '\n');
}

} // namespace
