// The whole path as a publisher and a player meet it: the sample game's
// releases, published by vantor-publish, served by nginx on loopback and
// installed by the program run as `Vantor -console` in a game directory.
// Every check compares the installed tree with the release directories byte
// for byte.
#include "support/ChildProcess.h"
#include "support/CrcForgery.h"
#include "support/MinisignKey.h"
#include "support/NginxServer.h"
#include "support/TestSandbox.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr auto kRunTime = std::chrono::seconds(120);
const char* const kUpdaterPath = "/games/kelto2/updater/1.2/";

// What the program itself keeps in the game directory beside the game.
const std::set<std::string> kProgramFiles{"Vantor",   "vantor.log", "vantorComponents.xml", "vantor.xml",
                                          "_vantor", "vantorPublication.txt"};

void writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << content;
}

using Tree = std::map<std::string, std::string>; // relative name -> content

Tree readTree(const fs::path& root, bool skipProgramFiles)
{
    Tree tree;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string name = fs::relative(it->path(), root).generic_string();
        if (skipProgramFiles && it.depth() == 0 && kProgramFiles.count(it->path().filename().string())) {
            if (fs::is_directory(it->path()))
                it.disable_recursion_pending();
            continue;
        }
        if (fs::is_regular_file(it->path()))
            tree[name] = test::readFile(it->path());
    }
    return tree;
}

// Names that differ between two trees, for a readable failure.
std::vector<std::string> differences(const Tree& expected, const Tree& actual)
{
    std::vector<std::string> names;
    for (const auto& [name, content] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end())
            names.push_back("missing " + name);
        else if (found->second != content)
            names.push_back("different " + name);
    }
    for (const auto& entry : actual)
        if (!expected.count(entry.first))
            names.push_back("unexpected " + entry.first);
    return names;
}

struct ProgramRun {
    std::optional<int> status;
    std::string output;
};

class PublishedGameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(game);
        fs::copy_file(VANTOR_UNDER_TEST_PATH, game / "Vantor");
        fs::permissions(game / "Vantor", fs::owner_all | fs::group_read | fs::group_exe);
    }

    static void runTool(const fs::path& program, const std::vector<std::string>& arguments,
                        std::string* printed = nullptr)
    {
        test::ChildProcess tool(program, arguments, {});
        std::string output;
        while (const auto line = tool.readLine(kRunTime))
            output += *line + "\n";
        ASSERT_EQ(tool.wait(kRunTime), 0) << program.filename() << " failed:\n" << output;
        if (printed != nullptr)
            *printed = output;
    }

    // The sample game's first `versions` releases, published for the server
    // at base; `extra` goes to the publisher as it is.
    void publish(size_t versions, const std::string& base, const std::vector<std::string>& extra = {},
                 bool withStandIns = false)
    {
        std::vector<std::string> generator{"--out", releases.string(), "--scale-mib", "4", "--versions",
                                           std::to_string(versions)};
        if (withStandIns)
            generator.insert(generator.end(), {"--game", SAMPLE_GAME_PATH, "--sound-engine", SAMPLE_SOUND_ENGINE_PATH});
        runTool(VANTOR_SAMPLE_GAME_PATH, generator);
        std::vector<std::string> arguments{"--releases", releases.string(), "--out", www.string(), "--base-url", base,
                                           "--quiet"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        runTool(VANTOR_PUBLISH_PATH, arguments);
    }

    // Version 1.0 published at base and installed: where update runs start.
    void installFirstVersion(const std::string& base)
    {
        publish(1, base);
        ProgramRun run = runVantor(base + kUpdaterPath);
        ASSERT_EQ(run.status, 0) << run.output << log();
        ASSERT_THAT(installedDifferences("1.0"), ::testing::IsEmpty());
    }

    std::map<std::string, std::string> environment(const std::string& updateUrl, const std::string& language) const
    {
        return {{"VANTOR_TEST_UPDATE_URL", updateUrl}, {"http_proxy", ""}, {"HTTP_PROXY", ""},
                {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", language},
                {"VANTOR_TEST_FREE_PORTS", "1"}};
    }

    ProgramRun runVantor(const std::string& updateUrl, const std::string& language = "en_GB.UTF-8",
                         const std::vector<std::string>& arguments = {"-console"},
                         const std::map<std::string, std::string>& extraEnvironment = {})
    {
        std::map<std::string, std::string> variables = environment(updateUrl, language);
        for (const auto& [name, value] : extraEnvironment)
            variables[name] = value;
        test::ChildProcess program(game / "Vantor", arguments, {game, variables});
        ProgramRun run;
        while (const auto line = program.readLine(kRunTime))
            run.output += *line + "\n";
        run.status = program.wait(kRunTime);
        return run;
    }

    // Starts the program and kills it (SIGKILL) as soon as this run's part
    // of the log holds the given text; false when the run ended before that.
    bool killWhenLogged(const std::string& updateUrl, const std::string& text)
    {
        const size_t logStart = log().size();
        test::ChildProcess program(game / "Vantor", {"-console"}, {game, environment(updateUrl, "en_GB.UTF-8")});
        const auto logged = [&] { return log().find(text, logStart) != std::string::npos; };
        const bool seen =
            test::waitFor([&] { return logged() || program.wait(std::chrono::milliseconds(0)); }, kRunTime) && logged();
        program.kill(SIGKILL);
        program.wait(kRunTime);
        return seen;
    }

    // The installed game: the base release, plus the French pack for a
    // French player.
    Tree releaseTree(const std::string& version, bool french = false) const
    {
        Tree tree = readTree(releases / "base" / version, false);
        if (french)
            tree.merge(readTree(releases / "lang_fr" / version, false));
        return tree;
    }

    std::vector<std::string> installedDifferences(const std::string& version, bool french = false) const
    {
        return differences(releaseTree(version, french), readTree(game, true));
    }

    std::string log() const
    {
        return fs::exists(game / "vantor.log") ? test::readFile(game / "vantor.log") : std::string();
    }

    test::TestSandbox sandbox;
    fs::path game = sandbox / "game";
    fs::path www = sandbox / "www";
    fs::path releases = sandbox / "releases";
};

TEST_F(PublishedGameTest, InstallsTheNewestVersionFromNothingWithTheLanguagePackOfAFrenchPlayer)
{
    test::NginxServer nginx(www);
    publish(3, nginx.url(""));

    ProgramRun english = runVantor(nginx.url(kUpdaterPath));
    ASSERT_EQ(english.status, 0) << english.output << log();
    EXPECT_THAT(installedDifferences("1.2"), ::testing::IsEmpty());
    EXPECT_TRUE(fs::exists(game / "bin/start-game"));
    EXPECT_NE(fs::status(game / "bin/start-game").permissions() & fs::owner_exe, 0) << "the program stays runnable";

    // A French player's own installation (the language, once chosen, is
    // kept in the options file).
    fs::remove_all(game);
    SetUp();
    ProgramRun french = runVantor(nginx.url(kUpdaterPath), "fr_FR.UTF-8");
    ASSERT_EQ(french.status, 0) << french.output << log();
    EXPECT_THAT(installedDifferences("1.2", true), ::testing::IsEmpty());
}

TEST_F(PublishedGameTest, UpdatesAcrossAChainOfVersions)
{
    test::NginxServer nginx(www);
    ASSERT_NO_FATAL_FAILURE(installFirstVersion(nginx.url("")));

    publish(3, nginx.url(""));
    ProgramRun second = runVantor(nginx.url(kUpdaterPath));
    ASSERT_EQ(second.status, 0) << second.output << log();
    EXPECT_THAT(installedDifferences("1.2"), ::testing::IsEmpty());
    EXPECT_THAT(log(), HasSubstr("Applying patch from 1.0 to 1.1"));
    EXPECT_THAT(log(), HasSubstr("Applying patch from 1.1 to 1.2"));
}

TEST_F(PublishedGameTest, ADeprecatedInstalledVersionIsResetAndInstalledAgain)
{
    test::NginxServer nginx(www);
    ASSERT_NO_FATAL_FAILURE(installFirstVersion(nginx.url("")));
    writeFile(game / "data/stray.tmp", "left by an older build");

    publish(3, nginx.url(""), {"--deprecated", "1.0"});
    ProgramRun run = runVantor(nginx.url(kUpdaterPath));
    ASSERT_EQ(run.status, 0) << run.output << log();
    EXPECT_THAT(installedDifferences("1.2"), ::testing::IsEmpty());
    EXPECT_TRUE(fs::exists(game / "Vantor")) << "the reset keeps the launcher";
}

TEST_F(PublishedGameTest, AKilledRunEndsWithTheSameTreeWhenRunAgain)
{
    test::NginxServer nginx(www, {0, 1024 * 1024});
    ASSERT_NO_FATAL_FAILURE(installFirstVersion(nginx.url("")));
    publish(3, nginx.url(""));

    // Once while an archive is coming in, once while one is being installed.
    EXPECT_TRUE(killWhenLogged(nginx.url(kUpdaterPath), "Tentative de download")) << log();
    EXPECT_TRUE(killWhenLogged(nginx.url(kUpdaterPath), "Uncompressing to")) << log();
    ProgramRun run = runVantor(nginx.url(kUpdaterPath));
    ASSERT_EQ(run.status, 0) << run.output << log();
    EXPECT_THAT(installedDifferences("1.2"), ::testing::IsEmpty());
}

TEST_F(PublishedGameTest, ACorruptedArchiveOnTheServerChangesNothing)
{
    test::NginxServer nginx(www);
    ASSERT_NO_FATAL_FAILURE(installFirstVersion(nginx.url("")));
    publish(2, nginx.url(""));

    // One byte of the new base archive flipped, its size unchanged.
    std::vector<fs::path> archives;
    for (fs::recursive_directory_iterator it(www / "games/kelto2/patches"), end; it != end; ++it)
        if (it->path().extension() == ".zip" && it->path().string().find("base") != std::string::npos
            && it->path().filename().string().find("1.1") != std::string::npos
            && it->path().filename().string().find("1.0") != std::string::npos)
            archives.push_back(it->path());
    ASSERT_EQ(archives.size(), 1u) << "one archive from 1.0 to 1.1";
    std::string bytes = test::readFile(archives.front());
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    writeFile(archives.front(), bytes);

    ProgramRun run = runVantor(nginx.url(kUpdaterPath));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(log(), HasSubstr("Downloaded file has invalid Crc."));
    EXPECT_THAT(installedDifferences("1.0"), ::testing::IsEmpty());
}

TEST_F(PublishedGameTest, AServerThatGoesAwayMidUpdateAndComesBackLetsTheNextRunResume)
{
    std::optional<test::NginxServer> nginx(std::in_place, www, test::NginxServer::Settings{0, 256 * 1024});
    const uint16_t port = nginx->port();
    const std::string updateUrl = nginx->url(kUpdaterPath);
    ASSERT_NO_FATAL_FAILURE(installFirstVersion(nginx->url("")));
    publish(3, nginx->url(""));

    {
        const size_t logStart = log().size();
        test::ChildProcess program(game / "Vantor", {"-console"}, {game, environment(updateUrl, "en_GB.UTF-8")});
        ASSERT_TRUE(test::waitFor([&] { return log().find("Tentative de download", logStart) != std::string::npos; },
                                  kRunTime));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        nginx.reset();
        std::string output;
        while (const auto line = program.readLine(kRunTime))
            output += *line + "\n";
        EXPECT_EQ(program.wait(kRunTime), 1) << output;
    }
    EXPECT_THAT(installedDifferences("1.0"), ::testing::IsEmpty()) << "nothing installed from a cut archive";

    nginx.emplace(www, test::NginxServer::Settings{port, 0});
    ProgramRun run = runVantor(updateUrl);
    ASSERT_EQ(run.status, 0) << run.output << log();
    EXPECT_THAT(log(), HasSubstr("Resuming file"));
    EXPECT_THAT(installedDifferences("1.2"), ::testing::IsEmpty());
}

// A studio's own game: its name in project.xml, and a Vantor built for it
// with -DVANTOR_GAME_INTERNAL_NAME=starfall_2 -DVANTOR_GAME_NAME="Starfall
// Légendes". The build made for another game finds nothing at that address,
// which is a server problem, not an old version.
TEST_F(PublishedGameTest, AGameWithItsOwnNameIsInstalledByTheBuildMadeForIt)
{
    test::NginxServer nginx(www);
    runTool(VANTOR_SAMPLE_GAME_PATH, {"--out", releases.string(), "--scale-mib", "1", "--versions", "2"});
    std::string project = test::readFile(releases / "project.xml");
    const std::string kelto = "game=\"kelto2\"";
    ASSERT_NE(project.find(kelto), std::string::npos) << project;
    writeFile(releases / "project.xml", project.replace(project.find(kelto), kelto.size(), "game=\"starfall_2\""));
    std::string published;
    runTool(VANTOR_PUBLISH_PATH,
            {"--releases", releases.string(), "--out", www.string(), "--base-url", nginx.url(""), "--quiet"},
            &published);
    const std::string updateUrl = nginx.url("/games/starfall_2/updater/1.2/");
    EXPECT_THAT(published, HasSubstr(updateUrl));
    EXPECT_THAT(published, HasSubstr("-DVANTOR_GAME_INTERNAL_NAME=starfall_2"));
    // The test build reads the network test page beside the definitions.
    writeFile(www / "games/starfall_2/updater/1.2/check.txt", "ok\n");

    ProgramRun other = runVantor(updateUrl);
    EXPECT_EQ(other.status, 1) << other.output;
    EXPECT_THAT(other.output, HasSubstr("There is a problem with the update server."));
    EXPECT_THAT(other.output, HasSubstr("Address: " + updateUrl + "/kelto2_0.0.xml"));
    EXPECT_THAT(other.output, Not(HasSubstr("too old")));

    fs::remove(game / "Vantor");
    fs::copy_file(VANTOR_UNDER_TEST_RENAMED_PATH, game / "Vantor");
    ProgramRun run = runVantor(updateUrl);
    ASSERT_EQ(run.status, 0) << run.output << log();
    EXPECT_THAT(installedDifferences("1.1"), ::testing::IsEmpty());

    // Without the tests' address, the build reads its own game's.
    test::ChildProcess properties(game / "Vantor", {"-properties"}, {game, {}});
    std::string shown;
    while (const auto line = properties.readLine(kRunTime))
        shown += *line + "\n";
    EXPECT_EQ(properties.wait(kRunTime), 0);
    EXPECT_THAT(shown, HasSubstr("GAME_INTERNAL_NAME = starfall_2\n"));
    EXPECT_THAT(shown, HasSubstr("GAME_NAME = Starfall Légendes\n"));
    EXPECT_THAT(shown, HasSubstr("/games/starfall_2/updater/1.2/\n"));
}

} // namespace

// The player's whole path: the game installed with its stand-ins, played,
// started again when it asks with 42, and the launcher gone with it.
TEST_F(PublishedGameTest, PlaysTheInstalledGameUntilItEnds)
{
    test::NginxServer nginx(www);
    publish(1, nginx.url(""), {}, true);
    // The stand-in ends its first run with 42 while this file is there.
    writeFile(game / "relaunch-once", "");

    ProgramRun run = runVantor(nginx.url(kUpdaterPath), "en_GB.UTF-8", {"-console", "-play"});
    std::cout << run.output;
    ASSERT_EQ(run.status, 0) << run.output << log();
    const std::string launcher = log();
    EXPECT_THAT(launcher, HasSubstr("remote Control Server demarre"));
    EXPECT_THAT(launcher, HasSubstr("Tarn present, lancement du KeltoSoundProxy"));
    EXPECT_THAT(launcher, HasSubstr("Code retour 42 : on relance le jeu"));
    EXPECT_THAT(launcher, HasSubstr("Kelto s'est ferme avec le code retour 0"));
    // No modified executable is published: the runtime check keeps the default.
    EXPECT_THAT(launcher, HasSubstr("Custom Exe is not present on disk : KeltoMod"));
    // The game and the engine write to the launcher's standard output.
    EXPECT_THAT(run.output, HasSubstr("[sample-game] started: lang=en"));
    EXPECT_THAT(run.output, HasSubstr("[sample-game] remote received: PartsList [base="));
    EXPECT_THAT(run.output, HasSubstr("[sample-game] exiting with code 42"));
    EXPECT_THAT(run.output, HasSubstr("[sample-game] exiting with code 0"));
    EXPECT_THAT(run.output, HasSubstr("[sample-sound-engine] received: 0=>playMusic(menu);|"));
    EXPECT_THAT(run.output, HasSubstr("[sample-game] sound received: engine:0=>playMusic(menu);|"));
    EXPECT_FALSE(fs::exists(game / "relaunch-once"));
    // Two runs of the game, no more: its own part requests end with
    // "update complete" too, which is no second play request.
    size_t starts = 0;
    const std::string start = "Starting Kelto --lang=";
    for (size_t at = launcher.find(start); at != std::string::npos; at = launcher.find(start, at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u);
}

// The launcher's built-in ports held by another program: the services take
// free ones, and the game, given those on its command line, reaches both.
TEST_F(PublishedGameTest, PlaysWhenItsConfiguredPortsAreHeldByAnotherProgram)
{
    test::NginxServer nginx(www);
    publish(1, nginx.url(""), {}, true);
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> held;
    for (const unsigned short port : {4242, 8080, 8081}) {
        auto acceptor = std::make_unique<boost::asio::ip::tcp::acceptor>(io);
        boost::system::error_code error;
        acceptor->open(boost::asio::ip::tcp::v4(), error);
        acceptor->bind({boost::asio::ip::make_address("127.0.0.1"), port}, error);
        acceptor->listen(5, error); // one that fails is held by someone else already
        held.push_back(std::move(acceptor));
    }

    ProgramRun run =
        runVantor(nginx.url(kUpdaterPath), "en_GB.UTF-8", {"-console", "-play"}, {{"VANTOR_TEST_FREE_PORTS", ""}});
    ASSERT_EQ(run.status, 0) << run.output << log();
    EXPECT_THAT(run.output, HasSubstr("[sample-game] started: lang=en"));
    EXPECT_THAT(run.output, Not(HasSubstr("tarn-client-port=8081 ")));
    EXPECT_THAT(run.output, Not(HasSubstr("update-server-port=4242 ")));
    EXPECT_THAT(run.output, HasSubstr("[sample-game] remote received: PartsList [base="));
    EXPECT_THAT(run.output, HasSubstr("[sample-game] sound received: engine:0=>playMusic(menu);|"));
}

namespace {

// A publisher who signs, and a build that trusts nothing unsigned (the test
// build is told so by the environment, as VANTOR_SIGNED_UPDATES builds it
// in), with the publisher key made for the test by the real minisign.
class SignedUpdateTest : public PublishedGameTest {
protected:
    std::vector<std::string> signing(uint64_t timestamp, const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> arguments{"--sign-key", key.secretKeyFile.string(), "--timestamp",
                                           std::to_string(timestamp)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    // The first `versions` releases published and signed into a tree of its
    // own, which nginx serves from `served`.
    void publishTree(const fs::path& tree, size_t versions, const std::string& base,
                     const std::vector<std::string>& extra)
    {
        const fs::path kept = www;
        www = tree;
        publish(versions, base, extra);
        www = kept;
    }

    ProgramRun runSigned(const std::string& updateUrl)
    {
        return runVantor(updateUrl, "en_GB.UTF-8", {"-console"},
                         {{"VANTOR_TEST_SIGNED_UPDATES", "1"}, {"VANTOR_TEST_PUBLISHER_KEY", key.publicKey}});
    }

    void copyTree(const fs::path& from, const fs::path& to)
    {
        fs::remove_all(to);
        runTool("/bin/cp", {"-a", from.string(), to.string()});
    }

    // The release installed, with the signatures of its programs that a
    // signed publication adds beside them.
    std::vector<std::string> signedInstallDifferences(const std::string& version) const
    {
        std::vector<std::string> names = installedDifferences(version);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& name) {
                                       return name.rfind("unexpected ", 0) == 0
                                           && name.size() > 8 && name.compare(name.size() - 8, 8, ".minisig") == 0;
                                   }),
                    names.end());
        return names;
    }

    test::MinisignKey key = test::MinisignKey::generate(sandbox / "publisher");
    const fs::path updater = "games/kelto2/updater/1.2";
};

constexpr uint64_t kFirstPublication = 1'700'000'000;
constexpr uint64_t kSecondPublication = 1'700'100'000;

std::string epochSecondsFromNow(int64_t offset)
{
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return std::to_string(now + offset);
}

// The one archive from 1.0 to 1.1 of the base component in a served tree.
fs::path baseArchiveFrom10To11(const fs::path& tree)
{
    for (fs::recursive_directory_iterator it(tree / "games/kelto2/patches"), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (it->path().extension() == ".zip" && name.find("base") != std::string::npos
            && name.find("1.0") != std::string::npos && name.find("1.1") != std::string::npos)
            return it->path();
    }
    return {};
}

} // namespace

TEST_F(SignedUpdateTest, ASignedReleaseInstallsAndUpdatesAndItsSignaturesAreMinisigns)
{
    test::NginxServer nginx(www);
    publishTree(www, 1, nginx.url(""), signing(kFirstPublication));
    ProgramRun first = runSigned(nginx.url(kUpdaterPath));
    ASSERT_EQ(first.status, 0) << first.output << log();
    EXPECT_THAT(signedInstallDifferences("1.0"), ::testing::IsEmpty());
    EXPECT_TRUE(fs::exists(game / "bin/start-game.minisig"));

    publishTree(www, 2, nginx.url(""), signing(kSecondPublication));
    ProgramRun second = runSigned(nginx.url(kUpdaterPath));
    ASSERT_EQ(second.status, 0) << second.output << log();
    EXPECT_THAT(signedInstallDifferences("1.1"), ::testing::IsEmpty());
    EXPECT_EQ(test::readFile(game / "vantorPublication.txt"), std::to_string(kSecondPublication) + "\n");

    for (const char* served : {"kelto2_0.0.xml", "kelto2_1.0.xml", "kelto2_1.1.xml"})
        runTool("/usr/bin/minisign",
                {"-V", "-q", "-p", key.publicKeyFile.string(), "-m", (www / updater / served).string()});
}

// Every way a network attacker could change what the player installs,
// each against a copy of a signed tree that takes an installed 1.0 to 1.1:
// the update stops with its own message and the game stays as it was.
TEST_F(SignedUpdateTest, EachAttackOnASignedTreeIsRefusedWithItsMessageAndChangesNothing)
{
    const fs::path good = sandbox / "good";
    const fs::path served = sandbox / "served";
    const fs::path installed = sandbox / "installed";
    test::NginxServer nginx(served);
    publishTree(served, 1, nginx.url(""), signing(kFirstPublication));
    ProgramRun first = runSigned(nginx.url(kUpdaterPath));
    ASSERT_EQ(first.status, 0) << first.output << log();
    copyTree(game, installed);
    publishTree(good, 2, nginx.url(""), signing(kSecondPublication));

    const fs::path older = sandbox / "older";
    publishTree(older, 2, nginx.url(""), signing(kFirstPublication - 1000));
    const fs::path expired = sandbox / "expired";
    publishTree(expired, 2, nginx.url(""),
                {"--sign-key", key.secretKeyFile.string(), "--timestamp", epochSecondsFromNow(-10 * 86400), "--expires-days", "1"});

    const struct Attack {
        const char* name;
        fs::path tree;
        std::function<void(const fs::path&)> change;
        const char* message;
        const char* logged;
    } attacks[] = {
        {"an archive replaced by another with the same CRC-32 and size", good,
         [](const fs::path& tree) {
             const fs::path archive = baseArchiveFrom10To11(tree);
             const std::string original = test::readFile(archive);
             std::string forged = original;
             forged[forged.size() / 2] = static_cast<char>(forged[forged.size() / 2] ^ 0x55);
             const uint32_t crc = static_cast<uint32_t>(
                 crc32(0L, reinterpret_cast<const Bytef*>(original.data()), static_cast<uInt>(original.size())));
             writeFile(archive, test::withCrc(forged, crc));
         },
         "A downloaded update file does not match the publisher's signature",
         "is not the archive the signed definitions name"},
        {"a signed definitions file moved to another version's name", good,
         [this](const fs::path& tree) {
             for (const std::string suffix : {"", ".minisig"})
                 fs::copy_file(tree / updater / ("kelto2_0.0.xml" + suffix), tree / updater / ("kelto2_1.0.xml" + suffix),
                               fs::copy_options::overwrite_existing);
         },
         "The update server sent a signed file in place of another one.", "signed as another file"},
        {"a tampered signature", good,
         [this](const fs::path& tree) {
             const fs::path signature = tree / updater / "kelto2_1.0.xml.minisig";
             std::string text = test::readFile(signature);
             const size_t line = text.find('\n') + 1;
             text[line + 20] = text[line + 20] == 'A' ? 'B' : 'A';
             writeFile(signature, text);
         },
         "does not match the publisher's signature: it may have been altered",
         "is not the publisher's signature of this file"},
        {"an unsigned tree", good,
         [](const fs::path& tree) {
             std::vector<fs::path> signatures;
             for (fs::recursive_directory_iterator it(tree), end; it != end; ++it)
                 if (it->path().extension() == ".minisig")
                     signatures.push_back(it->path());
             for (const fs::path& signature : signatures)
                 fs::remove(signature);
         },
         "sent a file without the publisher's signature", "no signature"},
        {"an older signed tree served after a newer one", older, [](const fs::path&) {},
         "offered an older update than one already received", "published before a publication already taken"},
        {"an expired tree", expired, [](const fs::path&) {}, "The update offered by the server has expired.",
         "expired"},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        copyTree(attack.tree, served);
        attack.change(served);
        // The installation took the first publication, newer than the older tree's.
        copyTree(installed, game);
        const size_t logStart = log().size();

        ProgramRun run = runSigned(nginx.url(kUpdaterPath));

        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_THAT(run.output, HasSubstr(attack.message));
        EXPECT_THAT(log().substr(logStart), HasSubstr(attack.logged));
        EXPECT_THAT(differences(readTree(installed, true), readTree(game, true)), ::testing::IsEmpty());
    }
}

// The deprecated versions list and the reset filters are signed too: with
// the filters' signature missing the reset does not even begin (nothing is
// deleted, the versions stay); with it, the installation is reset, cleaned
// and installed again.
TEST_F(SignedUpdateTest, AResetNeedsSignedFiltersBeforeItChangesAnything)
{
    test::NginxServer nginx(www);
    publishTree(www, 1, nginx.url(""), signing(kFirstPublication));
    ProgramRun first = runSigned(nginx.url(kUpdaterPath));
    ASSERT_EQ(first.status, 0) << first.output << log();
    writeFile(game / "data/stray.tmp", "left by an older build");
    const Tree before = readTree(game, false);

    publishTree(www, 3, nginx.url(""), signing(kSecondPublication, {"--deprecated", "1.0"}));
    std::vector<fs::path> filterSignatures;
    for (fs::directory_iterator it(www / updater), end; it != end; ++it)
        if (it->path().filename().string().rfind("reset_filters", 0) == 0 && it->path().extension() == ".minisig")
            filterSignatures.push_back(it->path());
    ASSERT_EQ(filterSignatures.size(), 1u);
    const fs::path kept = sandbox / "filters.minisig";
    fs::rename(filterSignatures.front(), kept);

    ProgramRun refused = runSigned(nginx.url(kUpdaterPath));
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("sent a file without the publisher's signature"));
    EXPECT_THAT(log(), HasSubstr("Cleaning filters refused - installation left as it is"));
    Tree after = readTree(game, false);
    after.erase("vantor.log");
    Tree expected = before;
    expected.erase("vantor.log");
    // The newer signed deprecated list was taken: its time is remembered.
    expected["vantorPublication.txt"] = std::to_string(kSecondPublication) + "\n";
    EXPECT_THAT(differences(expected, after), ::testing::IsEmpty());

    fs::rename(kept, filterSignatures.front());
    ProgramRun reset = runSigned(nginx.url(kUpdaterPath));
    ASSERT_EQ(reset.status, 0) << reset.output << log();
    EXPECT_THAT(signedInstallDifferences("1.2"), ::testing::IsEmpty());
    EXPECT_FALSE(fs::exists(game / "data/stray.tmp"));
}
