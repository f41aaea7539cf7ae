// The program itself, run as a player would run `Vantor -console` in a game
// directory, against nginx or the fault server on loopback.
#include "CheckSumToolkit.h"
#include "support/ChildProcess.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/PatchBuilder.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct Release {
    std::string from, to;
    std::vector<test::ArchiveFile> files;
    // Actions of the manifest after the additions of the files.
    std::vector<std::string> moreActions = {};
};

struct ProgramRun {
    std::optional<int> status;
    std::string output;
};

class ConsoleUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(game);
        fs::create_directories(www / "updater");
        fs::copy_file(VANTOR_UNDER_TEST_PATH, game / "Vantor");
        fs::permissions(game / "Vantor", fs::owner_all | fs::group_read | fs::group_exe);
    }

    // Definitions of every version of the chain, one archive per release
    // adding its files, and the updater offered at updaterVersion.
    void publish(const std::string& base, const std::vector<Release>& releases, const std::string& gameVersion,
                 const std::string& updaterVersion = "2.13.2636", const std::string& updaterUrl = "",
                 const std::map<std::string, std::string>& locations = {})
    {
        std::ostringstream patches;
        for (const Release& release : releases) {
            std::vector<std::string> actions;
            for (const test::ArchiveFile& file : release.files)
                actions.push_back("<file action=\"add\" nameFrom=\"" + file.name + "\" nameTo=\"" + file.name
                                  + "\" crc=\"" + test::crcText(file.content) + "\"/>");
            actions.insert(actions.end(), release.moreActions.begin(), release.moreActions.end());
            const std::string name = "base_" + release.to + ".zip";
            const PatchArchive archive = test::writePatchArchive(www / name, test::manifestXml(actions), release.files);
            const auto location = locations.find(name);
            patches << "<patch v1=\"" << release.from << "\" v2=\"" << release.to << "\" v2Size=\"100000\">"
                    << "<file crc=\"" << CheckSumToolkit::crcToString(archive.crc) << "\" size=\"" << archive.size
                    << "\" uncompressedSize=\"" << archive.uncompressedSize << "\" entries=\"" << archive.entries
                    << "\"><path>" << (location == locations.end() ? base + "/" + name : location->second)
                    << "</path></file></patch>";
        }
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
            << "<binary os=\"Linux\" version=\"" << updaterVersion << "\" url=\""
            << (updaterUrl.empty() ? base + "/vantor-new" : updaterUrl) << "\"/></binaries></updater>"
            << "<game><version>" << gameVersion << "</version><components>"
            << "<component name=\"base\" optional=\"false\">" << patches.str() << "</component>"
            << "</components></game></update>\n";
        std::vector<std::string> versions = {"0.0"};
        for (const Release& release : releases)
            versions.push_back(release.to);
        for (const std::string& version : versions)
            sandbox.writeFile("www/updater/kelto2_" + version + ".xml", xml.str());
    }

    ProgramRun runVantor(const std::string& updateUrl, const std::vector<std::string>& arguments = {"-console"},
                         std::map<std::string, std::string> environment = {})
    {
        environment["VANTOR_TEST_UPDATE_URL"] = updateUrl;
        environment["http_proxy"] = "";
        environment["HTTP_PROXY"] = "";
        test::ChildProcess program(game / "Vantor", arguments, {game, environment});
        ProgramRun run;
        while (const auto line = program.readLine(std::chrono::seconds(60)))
            run.output += *line + "\n";
        run.status = program.wait(std::chrono::seconds(60));
        return run;
    }

    std::string log() { return test::readFile(game / "vantor.log"); }

    test::TestSandbox sandbox;
    fs::path game = sandbox / "game";
    fs::path www = sandbox / "www";
};

const std::vector<Release> kChain = {
    {"empty", "1.0", {{"data/a.txt", "first"}, {"data/b.bin", std::string(70000, 'b')}}},
    {"1.0", "1.1", {{"data/a.txt", "second"}}},
    {"1.1", "1.2", {{"data/c.txt", "third"}}},
};

TEST_F(ConsoleUpdateTest, InstallsAFreshGameThenUpgradesItAcrossSeveralVersions)
{
    test::NginxServer nginx(www);
    publish(nginx.url(""), {kChain[0]}, "1.0");
    ProgramRun first = runVantor(nginx.url("/updater/"));
    ASSERT_EQ(first.status, 0) << first.output << log();
    EXPECT_EQ(test::readFile(game / "data/a.txt"), "first");
    EXPECT_THAT(first.output, HasSubstr("Update complete"));
    EXPECT_THAT(test::readFile(game / "vantorComponents.xml"), HasSubstr("1.0"));

    publish(nginx.url(""), kChain, "1.2");
    ProgramRun second = runVantor(nginx.url("/updater/"));
    ASSERT_EQ(second.status, 0) << second.output << log();
    EXPECT_EQ(test::readFile(game / "data/a.txt"), "second");
    EXPECT_EQ(test::readFile(game / "data/c.txt"), "third");
    EXPECT_THAT(test::readFile(game / "vantorComponents.xml"), HasSubstr("1.2"));
    EXPECT_THAT(second.output, HasSubstr("Installing version 1.2"));
}

TEST_F(ConsoleUpdateTest, ADownloadErrorIsRetriedOnRequestThenEndsTheRun)
{
    test::FaultServer server(www);
    publish(server.url(""), {kChain[0]}, "1.0", "2.13.2636", "",
            {{"base_1.0.zip", server.url("/base_1.0.zip?status=500")}});

    ProgramRun retried = runVantor(server.url("/updater/"), {"-console", "-retry"});
    EXPECT_EQ(retried.status, 1) << retried.output;
    EXPECT_THAT(retried.output, HasSubstr("-> retry 3/3"));
    EXPECT_THAT(retried.output, Not(HasSubstr("-> retry 4/3")));

    ProgramRun cancelled = runVantor(server.url("/updater/"));
    EXPECT_EQ(cancelled.status, 1) << cancelled.output;
    EXPECT_THAT(cancelled.output, Not(HasSubstr("-> retry")));
    EXPECT_FALSE(fs::exists(game / "data/a.txt"));
}

TEST_F(ConsoleUpdateTest, ACorruptArchiveEndsTheRunWithAnError)
{
    test::FaultServer server(www);
    publish(server.url(""), {kChain[0]}, "1.0", "2.13.2636", "",
            {{"base_1.0.zip", server.url("/base_1.0.zip?corrupt_at=40")}});
    ProgramRun run = runVantor(server.url("/updater/"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_FALSE(fs::exists(game / "data/a.txt"));
}

TEST_F(ConsoleUpdateTest, ASecondInstanceReportsTheFirstAndEnds)
{
    test::FaultServer server(www);
    publish(server.url(""), {kChain[0]}, "1.0", "2.13.2636", "",
            {{"base_1.0.zip", server.url("/base_1.0.zip?stall_ms=30000")}});
    test::ChildProcess first(game / "Vantor", {"-console"},
                             {game, {{"VANTOR_TEST_UPDATE_URL", server.url("/updater/")}, {"http_proxy", ""}}});
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(game / "vantor.log") && log().find("Downloading") != std::string::npos; },
                              std::chrono::seconds(20)));

    ProgramRun second = runVantor(server.url("/updater/"));
    EXPECT_EQ(second.status, 2) << second.output;
    EXPECT_THAT(second.output, HasSubstr("is already running"));
    EXPECT_THAT(log(), HasSubstr("Tentative 6 de prise du mutex, attente totale 3000 ms"));
    first.kill(SIGKILL);
}

TEST_F(ConsoleUpdateTest, StartedFromElsewhereItStillWorksInItsOwnDirectory)
{
    test::NginxServer nginx(www);
    publish(nginx.url(""), {kChain[0]}, "1.0");
    test::ChildProcess program(game / "Vantor", {"-console"},
                               {sandbox.path(), {{"VANTOR_TEST_UPDATE_URL", nginx.url("/updater/")}, {"http_proxy", ""}}});
    while (program.readLine(std::chrono::seconds(60))) {
    }
    EXPECT_EQ(program.wait(std::chrono::seconds(60)), 0);
    EXPECT_TRUE(fs::exists(game / "vantor.log"));
    EXPECT_TRUE(fs::exists(game / "data/a.txt"));
    EXPECT_FALSE(fs::exists(sandbox / "vantor.log"));
    EXPECT_FALSE(fs::exists(sandbox / "data"));
}

TEST_F(ConsoleUpdateTest, PropertiesArePrintedWithoutAnUpdate)
{
    ProgramRun run = runVantor("http://127.0.0.1:9/updater/", {"-properties"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.output, HasSubstr("GAME_INTERNAL_NAME = kelto2\n"));
    EXPECT_THAT(run.output, HasSubstr("VANTOR_VERSION = 2.13.2636\n"));
    EXPECT_FALSE(fs::exists(game / "vantorComponents.xml")) << "no update was attempted";
    EXPECT_THAT(log(), Not(HasSubstr("Core's Event Loop ends")));
}

TEST_F(ConsoleUpdateTest, MachineFactsArePrintedWithoutAnUpdate)
{
    ProgramRun run = runVantor("http://127.0.0.1:9/updater/", {"-sysinfos"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.output, HasSubstr("OS_FAMILY = Linux\n"));
    EXPECT_THAT(run.output, HasSubstr("CPU_CORES = "));
    EXPECT_FALSE(fs::exists(game / "vantorComponents.xml")) << "no update was attempted";
}

TEST_F(ConsoleUpdateTest, ADeprecatedInstalledVersionIsResetAndInstalledAgain)
{
    test::NginxServer nginx(www);
    publish(nginx.url(""), {kChain[0]}, "1.0");
    sandbox.writeFile("www/updater/deprecated_versions.txt", "0.5-0.9\n");
    sandbox.writeFile("www/updater/reset_filters_windows.txt", "user.cfg\n");
    sandbox.writeFile("game/user.cfg", "the player's own settings");
    sandbox.writeFile("game/vantorComponents.xml",
                      "<components><component name=\"base\" version=\"0.9\"/></components>");
    sandbox.writeFile("game/data/stale.txt", "from a version nobody serves any more");

    ProgramRun run = runVantor(nginx.url("/updater/"));
    ASSERT_EQ(run.status, 0) << run.output << log();
    EXPECT_THAT(log(), HasSubstr("Version 0.9 is deprecated"));
    EXPECT_FALSE(fs::exists(game / "data/stale.txt"));
    EXPECT_TRUE(fs::exists(game / "user.cfg")) << "kept by the reset filters";
    EXPECT_EQ(test::readFile(game / "data/a.txt"), "first");
    EXPECT_THAT(test::readFile(game / "vantorComponents.xml"), HasSubstr("1.0"));
}

// ------------------------------------------------------------ links

// Links at the names the program writes by itself, left there by anyone or
// brought by a manifest, lead to a canary directory beside the game. The
// canary stays as it was, byte for byte; the program either takes the name
// back for a file of its own or refuses the update.
TEST_F(ConsoleUpdateTest, NamesTheProgramWritesByItselfAreNeverFollowedOutOfTheGame)
{
    test::NginxServer nginx(www);
    const fs::path canary = sandbox / "canary";
    struct Case {
        std::string name;
        std::vector<Release> releases;
        // Links planted before the run: name in the game -> target.
        std::map<std::string, std::string> links;
        int status;
        std::string logged;
    };
    const Release hostile = {"empty", "1.0", {{"canary/keep.txt", "kept"}},
                             {"<file action=\"symlink\" name=\"m/D/base_1.1\" target=\"../../canary\"/>",
                              "<file action=\"move\" nameFrom=\"m/D\" nameTo=\"_vantor\" subdirs=\"true\"/>"}};
    const std::vector<Case> cases = {
        {"log", {kChain[0]}, {{"vantor.log", "../canary/victim.txt"}}, 0, "Update complete"},
        {"options temporary", {kChain[0]}, {{"vantor.xml.tmp", "../canary/victim.txt"}}, 0, "Update complete"},
        {"resumed download", {kChain[0]}, {{"_vantor/base_1.0.zip", "../../canary/victim.txt"}}, 0, "Update complete"},
        {"download side file", {kChain[0]}, {{"_vantor/base_1.0.zip.crc", "../../canary/victim.txt"}}, 0,
         "Update complete"},
        {"temporary directory", {kChain[0]}, {{"_vantor", "../canary"}}, 1,
         "Directory " + (game / "_vantor").string() + " is a symbolic link or not a directory"},
        {"next extraction directory", {hostile, {"1.0", "1.1", {{"b.txt", "next"}}}}, {}, 1,
         "Symbolic link " + (game / "m/D/base_1.1").string() + " would lead outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        fs::remove_all(canary);
        SetUp();
        sandbox.writeFile("canary/victim.txt", "the canary");
        publish(nginx.url(""), c.releases, c.releases.back().to);
        // A side file that vouches for the archive makes the download resume
        // from whatever stands at the archive's name.
        const std::string archiveCrc = CheckSumToolkit::crcToString(CheckSumToolkit::computeFileCrc(www / "base_1.0.zip"), -1);
        if (c.links.count("_vantor/base_1.0.zip") != 0)
            sandbox.writeFile("game/_vantor/base_1.0.zip.crc", archiveCrc);
        for (const auto& [name, target] : c.links) {
            fs::create_directories((game / name).parent_path());
            fs::create_symlink(target, game / name);
        }
        const auto before = test::treeSnapshot(canary);

        ProgramRun run = runVantor(nginx.url("/updater/"));
        EXPECT_EQ(test::treeSnapshot(canary), before);
        EXPECT_EQ(run.status, c.status) << run.output << log();
        EXPECT_THAT(run.output + log(), HasSubstr(c.logged));
        if (c.status != 0)
            continue;
        // The names now hold the program's own files.
        for (const auto& [name, target] : c.links) {
            EXPECT_FALSE(fs::is_symlink(fs::symlink_status(game / name))) << name;
        }
        EXPECT_EQ(test::readFile(game / "data/a.txt"), "first");
    }
}

// ------------------------------------------------------------ self-update

class SelfUpdateTest : public ConsoleUpdateTest {
protected:
    void SetUp() override
    {
        ConsoleUpdateTest::SetUp();
        const fs::path keys = sandbox / "keys";
        fs::create_directories(keys);
        ASSERT_EQ(std::system(("minisign -G -W -p " + (keys / "pub").string() + " -s " + (keys / "sec").string()
                               + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        std::istringstream lines(test::readFile(keys / "pub"));
        std::string line;
        std::getline(lines, line);
        std::getline(lines, publicKey);
        secretKey = keys / "sec";
    }

    // A newer build of the updater, published beside its signature.
    void publishNewBuild(bool signedWell)
    {
        const fs::path build = www / "vantor-new";
        fs::copy_file(VANTOR_UNDER_TEST_PATH, build);
        std::FILE* file = std::fopen(build.string().c_str(), "ab");
        std::fputs("\nVTRVERSION:2.14.0\n", file);
        std::fclose(file);
        ASSERT_EQ(std::system(("minisign -S -W -s " + secretKey.string() + " -m " + build.string() + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        if (!signedWell) {
            std::FILE* tampered = std::fopen(build.string().c_str(), "ab");
            std::fputs("tampered", tampered);
            std::fclose(tampered);
        }
    }

    std::string publicKey;
    fs::path secretKey;
};

TEST_F(SelfUpdateTest, ASignedNewBuildReplacesTheProgramWhichThenFindsNothingToDo)
{
    test::NginxServer nginx(www);
    publishNewBuild(true);
    publish(nginx.url(""), {kChain[0]}, "1.0", "2.14.0");
    sandbox.writeFile("game/vantorComponents.xml", "");

    ProgramRun run = runVantor(nginx.url("/updater/"), {"-console"}, {{"VANTOR_TEST_PUBLISHER_KEY", publicKey}});
    EXPECT_EQ(run.status, 0) << run.output << log();
    // The copy renames itself over the program and starts it again, which
    // then installs the game and ends.
    ASSERT_TRUE(test::waitFor(
        [&] {
            const std::string text = log();
            const auto renamed = text.find("New vantor renamed as");
            return renamed != std::string::npos
                && text.find("Mises a jour terminees, le jeu est a jour", renamed) != std::string::npos;
        },
        std::chrono::seconds(60)))
        << log();
    EXPECT_EQ(test::readFile(game / "Vantor"), test::readFile(www / "vantor-new"));
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(game / "data/a.txt"); }, std::chrono::seconds(20)));
    EXPECT_EQ(test::readFile(game / "data/a.txt"), "first");
}

TEST_F(SelfUpdateTest, ABadlySignedNewBuildIsNeverStarted)
{
    test::NginxServer nginx(www);
    publishNewBuild(false);
    publish(nginx.url(""), {kChain[0]}, "1.0", "2.14.0");

    ProgramRun run = runVantor(nginx.url("/updater/"), {"-console"}, {{"VANTOR_TEST_PUBLISHER_KEY", publicKey}});
    EXPECT_EQ(run.status, 1) << run.output << log();
    EXPECT_FALSE(fs::exists(game / "_vtr"));
    EXPECT_EQ(test::readFile(game / "Vantor"), test::readFile(VANTOR_UNDER_TEST_PATH));
    EXPECT_THAT(log(), Not(HasSubstr("--rename")));
}

} // namespace
