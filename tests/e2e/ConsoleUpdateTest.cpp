// The program itself, run as a player would run `Vantor -console` in a game
// directory, against nginx or the fault server on loopback.
#include "CheckSumToolkit.h"
#include "support/ChildProcess.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/PatchBuilder.h"
#include "support/TestCertificates.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One step of the version chain, published as one archive. A from of "empty" marks the step that
// installs the game from nothing.
struct Release {
    std::string from, to;
    std::vector<test::ArchiveFile> files;
    // Actions of the manifest after the additions of the files.
    std::vector<std::string> moreActions = {};
};

struct ProgramRun {
    // Holds no value when no exit status was obtained; comparing it with a number then fails the
    // check.
    std::optional<int> status;
    std::string output;
};

class ConsoleUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { freshGame(); }

    // A game directory holding the program and nothing else.
    void freshGame()
    {
        // Only the game directory is wiped. What was published below www stays, so a test can
        // start over with the same server content.
        fs::remove_all(game);
        fs::create_directories(game);
        fs::create_directories(www / "updater");
        // A copy, so that a self-update replaces this file and leaves the built program alone for
        // the other tests.
        fs::copy_file(VANTOR_UNDER_TEST_PATH, game / "Vantor");
        fs::permissions(game / "Vantor", fs::owner_all | fs::group_read | fs::group_exe);
    }

    // Definitions of every version of the chain, one archive per release
    // adding its files, and the updater offered at updaterVersion. An archive
    // named in locations is listed there, in that order, instead of at base.
    void publish(const std::string& base, const std::vector<Release>& releases, const std::string& gameVersion,
                 const std::string& updaterVersion = "2.13.2636", const std::string& updaterUrl = "",
                 const std::map<std::string, std::vector<std::string>>& locations = {})
    {
        // Builds the patch elements first, writing the archives along the way, because each
        // element quotes the checksum, sizes and entry count of the archive just written.
        std::ostringstream patches;
        for (const Release& release : releases) {
            std::vector<std::string> actions;
            for (const test::ArchiveFile& file : release.files)
                actions.push_back("<file action=\"add\" nameFrom=\"" + file.name + "\" nameTo=\"" + file.name
                                  + "\" crc=\"" + test::crcText(file.content) + "\"/>");
            actions.insert(actions.end(), release.moreActions.begin(), release.moreActions.end());
            // The name depends on the target version alone: the step from 1.0 to 1.1 becomes
            // base_1.1.zip. Two releases leading to the same version in one call would overwrite
            // each other's archive.
            const std::string name = "base_" + release.to + ".zip";
            const PatchArchive archive = test::writePatchArchive(www / name, test::manifestXml(actions), release.files);
            const auto listed = locations.find(name);
            // These figures describe the intact archive on disk. Tests that want a damaged one
            // leave them alone and list an address of the fault server, whose query asks for the
            // fault.
            patches << "<patch v1=\"" << release.from << "\" v2=\"" << release.to << "\" v2Size=\"100000\">"
                    << "<file crc=\"" << CheckSumToolkit::crcToString(archive.crc) << "\" size=\"" << archive.size
                    << "\" uncompressedSize=\"" << archive.uncompressedSize << "\" entries=\"" << archive.entries
                    << "\">";
            // Without an entry in locations there is one path, base + "/" + name. With
            // {"base_1.0.zip", {A, B}} the element lists A and then B, in the order in which the
            // program is expected to try them.
            for (const std::string& location :
                 listed == locations.end() ? std::vector<std::string>{base + "/" + name} : listed->second)
                patches << "<path>" << location << "</path>";
            patches << "</file></patch>";
        }
        std::ostringstream xml;
        // An empty updaterUrl stands for base + "/vantor-new". The default updaterVersion equals
        // the version of the program under test, so game tests that leave it alone offer no newer
        // updater.
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
            << "<binary os=\"Linux\" version=\"" << updaterVersion << "\" url=\""
            << (updaterUrl.empty() ? base + "/vantor-new" : updaterUrl) << "\"/></binaries></updater>"
            << "<game><version>" << gameVersion << "</version><components>"
            << "<component name=\"base\" optional=\"false\">" << patches.str() << "</component>"
            << "</components></game></update>\n";
        // The same document is stored once per version, since the program asks for the file named
        // after what it has installed. For kChain that gives 0.0, 1.0, 1.1 and 1.2, where 0.0 is
        // what a fresh installation requests.
        std::vector<std::string> versions = {"0.0"};
        for (const Release& release : releases)
            versions.push_back(release.to);
        for (const std::string& version : versions)
            sandbox.writeFile("www/updater/kelto2_" + version + ".xml", xml.str());
    }

    // Runs the program to its end in the game directory and collects its output. The environment
    // is taken by value because the address and proxy entries are added to it, replacing any the
    // caller passed under those names.
    ProgramRun runVantor(const std::string& updateUrl, const std::vector<std::string>& arguments = {"-console"},
                         std::map<std::string, std::string> environment = {})
    {
        environment["VANTOR_TEST_UPDATE_URL"] = updateUrl;
        // A proxy set on the machine running the tests would otherwise be asked for the loopback
        // addresses.
        environment["http_proxy"] = "";
        environment["HTTP_PROXY"] = "";
        test::ChildProcess program(game / "Vantor", arguments, {game, environment});
        ProgramRun run;
        // The output is read to its end before the exit is awaited, as a program blocked on a full
        // pipe would not finish. The 60 seconds apply to one line at a time, not to the whole run.
        while (const auto line = program.readLine(std::chrono::seconds(60)))
            run.output += *line + "\n";
        run.status = program.wait(std::chrono::seconds(60));
        return run;
    }

    std::string log() { return test::readFile(game / "vantor.log"); }

    // Has to come before game and www, which are initialized from it.
    test::TestSandbox sandbox;
    fs::path game = sandbox / "game";
    fs::path www = sandbox / "www";
};

// The steps leave distinct traces: data/a.txt changes in 1.1 and data/c.txt first appears in 1.2.
// An upgrade from 1.0 to 1.2 that skipped the middle step would still show "first" in a.txt.
const std::vector<Release> kChain = {
    {"empty", "1.0", {{"data/a.txt", "first"}, {"data/b.bin", std::string(70000, 'b')}}},
    {"1.0", "1.1", {{"data/a.txt", "second"}}},
    {"1.1", "1.2", {{"data/c.txt", "third"}}},
};

TEST_F(ConsoleUpdateTest, InstallsAFreshGameThenUpgradesItAcrossSeveralVersions)
{
    test::NginxServer nginx(www);
    // Only the first step is on offer, so this run has to end at 1.0 although kChain goes further.
    publish(nginx.url(""), {kChain[0]}, "1.0");
    ProgramRun first = runVantor(nginx.url("/updater/"));
    ASSERT_EQ(first.status, 0) << first.output << log();
    EXPECT_EQ(test::readFile(game / "data/a.txt"), "first");
    EXPECT_THAT(first.output, HasSubstr("Update complete"));
    EXPECT_THAT(test::readFile(game / "vantorComponents.xml"), HasSubstr("1.0"));

    // Publishes the whole chain over the first definitions. The game directory is kept, so the
    // second run starts from the installed 1.0 and has two archives to apply.
    publish(nginx.url(""), kChain, "1.2");
    ProgramRun second = runVantor(nginx.url("/updater/"));
    ASSERT_EQ(second.status, 0) << second.output << log();
    EXPECT_EQ(test::readFile(game / "data/a.txt"), "second");
    EXPECT_EQ(test::readFile(game / "data/c.txt"), "third");
    EXPECT_THAT(test::readFile(game / "vantorComponents.xml"), HasSubstr("1.2"));
    EXPECT_THAT(second.output, HasSubstr("Installing version 1.2"));
}

// Over HTTPS the program takes an update only from a server whose
// certificate it can verify: the same server is refused until the program
// trusts the authority that signed it.
TEST_F(ConsoleUpdateTest, OverHttpsOnlyAServerWithAVerifiedCertificateIsUsed)
{
    const test::TestCertificates certificates;
    test::NginxServer::Settings tls;
    // The certificate is valid for the server in both runs; what changes between them is whether
    // the program is given the authority's file.
    tls.certificate = certificates.server(test::TestCertificates::Good).certificate;
    tls.certificateKey = certificates.server(test::TestCertificates::Good).key;
    test::NginxServer nginx(www, tls);
    publish(nginx.url(""), {kChain[0]}, "1.0");

    ProgramRun untrusted = runVantor(nginx.url("/updater/"));
    EXPECT_EQ(untrusted.status, 1) << untrusted.output;
    EXPECT_FALSE(fs::exists(game / "data/a.txt"));
    // The doubled slash is part of the requested address: the update address ends in one and the
    // definition's path begins with another.
    EXPECT_THAT(log(), HasSubstr("Download of " + nginx.url("/updater//kelto2_0.0.xml")
                                 + " refused : the server's certificate failed verification"));

    // Clears the first run's log and leftovers, so the second result owes nothing to the refused
    // attempt.
    freshGame();
    ProgramRun trusted =
        runVantor(nginx.url("/updater/"), {"-console"}, {{"VANTOR_TEST_CA_FILE", certificates.authority().string()}});
    ASSERT_EQ(trusted.status, 0) << trusted.output << log();
    EXPECT_EQ(test::readFile(game / "data/a.txt"), "first");
    EXPECT_THAT(trusted.output, HasSubstr("Update complete"));
}

TEST_F(ConsoleUpdateTest, ADownloadErrorIsRetriedOnRequestThenEndsTheRun)
{
    test::FaultServer server(www);
    // Only the archive's address carries the fault. The definitions are served normally, so the
    // run gets as far as the archive download.
    publish(server.url(""), {kChain[0]}, "1.0", "2.13.2636", "",
            {{"base_1.0.zip", {server.url("/base_1.0.zip?status=500")}}});

    // Taken before the program starts. The comparison further down is a lower bound only, so a
    // slow machine cannot fail it.
    const auto started = std::chrono::steady_clock::now();
    ProgramRun retried = runVantor(server.url("/updater/"), {"-console", "-retry"});
    EXPECT_EQ(retried.status, 1) << retried.output;
    EXPECT_THAT(retried.output, HasSubstr("-> retry 3/3 in 4 s"));
    // After the third retry the run gives up; a fourth must not be announced.
    EXPECT_THAT(retried.output, Not(HasSubstr("-> retry 4/3")));
    EXPECT_THAT(retried.output, HasSubstr("Address: " + server.url("/base_1.0.zip?status=500") + "\n"));
    // The real waits, 1 + 2 + 4 s, are the program's own: none cut short.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));

    // The same failure without -retry: the run ends with status 1 and announces no further
    // attempt.
    ProgramRun cancelled = runVantor(server.url("/updater/"));
    EXPECT_EQ(cancelled.status, 1) << cancelled.output;
    EXPECT_THAT(cancelled.output, Not(HasSubstr("-> retry")));
    EXPECT_FALSE(fs::exists(game / "data/a.txt"));
}

// An address where nobody listens any more.
std::string deadAddress(const std::string& pathAndQuery)
{
    // The address is put together while the server still holds its port. The server is destroyed
    // when the function returns, so connections to that port find no listener.
    test::FaultServer gone;
    return gone.url(pathAndQuery);
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa", at 0 and at 2. The part must
// not be empty, because the search would then stay at the same position forever.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST_F(ConsoleUpdateTest, AnArchiveComesFromTheFirstLocationThatServesIt)
{
    test::NginxServer nginx(www);
    test::FaultServer faults(www);
    const std::string served = nginx.url("/base_1.0.zip");
    // Four ways for a location to fail: at the connection, at the request, during the transfer,
    // and only after it, when the received bytes do not match the published checksum.
    const struct {
        const char* name;
        std::string failing;
    } cases[] = {
        {"nobody listens", deadAddress("/base_1.0.zip")},
        {"not found", nginx.url("/missing/base_1.0.zip")},
        {"dropped mid-file", faults.url("/base_1.0.zip?drop_after=300")},
        {"corrupt", faults.url("/base_1.0.zip?corrupt_at=40")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshGame();
        // The failing address is listed first and the working one second, so a successful run
        // proves that the program moved on.
        publish(nginx.url(""), {kChain[0]}, "1.0", "2.13.2636", "", {{"base_1.0.zip", {c.failing, served}}});
        const ProgramRun run = runVantor(nginx.url("/updater/"));
        EXPECT_EQ(run.status, 0) << run.output << log();
        EXPECT_EQ(test::readFile(game / "data/a.txt"), "first");
        // Compared inside EXPECT_TRUE so that a mismatch does not print 70000 characters twice.
        EXPECT_TRUE(test::readFile(game / "data/b.bin") == std::string(70000, 'b'));
        EXPECT_THAT(test::readFile(game / "vantorComponents.xml"), HasSubstr("1.0"));
        EXPECT_THAT(log(), HasSubstr("Archive location " + c.failing + " failed, trying the next location " + served));
        // A location that could be replaced by the next one must not count as a failure of the
        // component.
        EXPECT_THAT(log(), Not(HasSubstr("Error while updating component")));
    }
}

TEST_F(ConsoleUpdateTest, WhenEveryLocationFailsOneErrorIsReported)
{
    test::NginxServer nginx(www);
    test::FaultServer faults(www);
    // Three locations that fail in different ways and no working one behind them.
    publish(nginx.url(""), {kChain[0]}, "1.0", "2.13.2636", "",
            {{"base_1.0.zip",
              {faults.url("/base_1.0.zip?drop_after=300"), deadAddress("/base_1.0.zip"),
               nginx.url("/missing/base_1.0.zip")}}});
    const ProgramRun run = runVantor(nginx.url("/updater/"));
    EXPECT_EQ(run.status, 1) << run.output << log();
    // Three failed attempts, each logged once, add up to a single error for the component.
    EXPECT_EQ(occurrences(log(), "Error while updating component"), 1u) << log();
    EXPECT_EQ(occurrences(log(), "Recuperation archive online en echec"), 3u);
    EXPECT_FALSE(fs::exists(game / "data/a.txt"));
}

TEST_F(ConsoleUpdateTest, ACorruptArchiveEndsTheRunWithAnError)
{
    test::FaultServer server(www);
    // The only location delivers damaged bytes, so there is nothing to fall back to.
    publish(server.url(""), {kChain[0]}, "1.0", "2.13.2636", "",
            {{"base_1.0.zip", {server.url("/base_1.0.zip?corrupt_at=40")}}});
    ProgramRun run = runVantor(server.url("/updater/"));
    EXPECT_EQ(run.status, 1) << run.output;
    // The damaged archive must be noticed before its content reaches the game.
    EXPECT_FALSE(fs::exists(game / "data/a.txt"));
}

TEST_F(ConsoleUpdateTest, ASecondInstanceReportsTheFirstAndEnds)
{
    test::FaultServer server(www);
    // The stalled archive keeps the first instance busy for up to 30 seconds, long enough for the
    // second one to start, wait and give up.
    publish(server.url(""), {kChain[0]}, "1.0", "2.13.2636", "",
            {{"base_1.0.zip", {server.url("/base_1.0.zip?stall_ms=30000")}}});
    // Started directly because runVantor() returns only when the program has ended, and this
    // instance has to stay alive.
    test::ChildProcess first(game / "Vantor", {"-console"},
                             {game, {{"VANTOR_TEST_UPDATE_URL", server.url("/updater/")}, {"http_proxy", ""}}});
    // Once "Downloading" is logged, the first instance is in the middle of its work. Starting the
    // second one earlier would leave open which of the two came first. The file's existence is
    // checked before the log is read.
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(game / "vantor.log") && log().find("Downloading") != std::string::npos; },
                              std::chrono::seconds(20)));

    ProgramRun second = runVantor(server.url("/updater/"));
    // A status of its own, distinct from the 1 of a failed update.
    EXPECT_EQ(second.status, 2) << second.output;
    EXPECT_THAT(second.output, HasSubstr("is already running"));
    // The second instance does not give up at once: it logs a sixth attempt, with 3000 ms waited
    // in total.
    EXPECT_THAT(log(), HasSubstr("Tentative 6 de prise du mutex, attente totale 3000 ms"));
    // Ends the stalled download at once instead of letting it run out its 30 seconds.
    first.kill(SIGKILL);
}

TEST_F(ConsoleUpdateTest, StartedFromElsewhereItStillWorksInItsOwnDirectory)
{
    test::NginxServer nginx(www);
    publish(nginx.url(""), {kChain[0]}, "1.0");
    // The working directory is the sandbox's root while the program lies in game, which is why
    // runVantor() cannot be used here.
    test::ChildProcess program(game / "Vantor", {"-console"},
                               {sandbox.path(), {{"VANTOR_TEST_UPDATE_URL", nginx.url("/updater/")}, {"http_proxy", ""}}});
    // The text is of no interest, but it has to be drained so that the program cannot block on a
    // full pipe.
    while (program.readLine(std::chrono::seconds(60))) {
    }
    EXPECT_EQ(program.wait(std::chrono::seconds(60)), 0);
    EXPECT_TRUE(fs::exists(game / "vantor.log"));
    EXPECT_TRUE(fs::exists(game / "data/a.txt"));
    // Relative paths resolved against the starting directory would show up here.
    EXPECT_FALSE(fs::exists(sandbox / "vantor.log"));
    EXPECT_FALSE(fs::exists(sandbox / "data"));
}

TEST_F(ConsoleUpdateTest, PropertiesArePrintedWithoutAnUpdate)
{
    // No test server runs behind this address. An attempted update would have nothing to fetch, so
    // status 0 fits only a run that prints and ends.
    ProgramRun run = runVantor("http://127.0.0.1:9/updater/", {"-properties"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.output, HasSubstr("GAME_INTERNAL_NAME = kelto2\n"));
    EXPECT_THAT(run.output, HasSubstr("VANTOR_VERSION = 2.13.2636\n"));
    EXPECT_FALSE(fs::exists(game / "vantorComponents.xml")) << "no update was attempted";
    // The message belongs to the end of an update run, so its absence shows that the event loop
    // did not run through.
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

// A web page starts the program through kelto-starter with a token of its
// own choosing. Whatever the token looks like, the program runs its update
// as it would without one: it never replaces itself, prints and ends, or
// takes another of its switches from it. (The starter already refuses
// tokens that begin with a dash.)
TEST_F(ConsoleUpdateTest, AWebPageTokenIsOnlyAToken)
{
    test::NginxServer nginx(www);
    publish(nginx.url(""), {kChain[0]}, "1.0");
    // Stands in for the registry entry through which the starter finds the program: the game's
    // directory and the name of the file to launch in it.
    sandbox.writeFile("registry/SOFTWARE/Orvane Games/Kelto.conf",
                      "Directory=string:" + game.string() + "\nLauncher=string:Vantor\n");
    // The starter gets these variables and passes them on to the program, which needs the update
    // address to reach the local server.
    const std::map<std::string, std::string> environment = {{"VANTOR_REGISTRY_DIR", (sandbox / "registry").string()},
                                                             {"VANTOR_TEST_UPDATE_URL", nginx.url("/updater/")},
                                                             {"http_proxy", ""},
                                                             {"HTTP_PROXY", ""}};
    // The program's bytes before the loop, compared after every token to show that it was not
    // replaced.
    const std::string program = test::readFile(game / "Vantor");
    // Several tokens are spelled like switches, for instance "properties" and "sysinfos", which
    // print and end when given with a dash. "play" is an ordinary word for comparison.
    for (const char* token : {"r", "properties", "sysinfos", "rename", "maxVersion", "console", "t", "play"}) {
        SCOPED_TRACE(token);
        // Takes the installation back to nothing but keeps the program. Without this, the files
        // and log messages of the previous token would satisfy the checks of the next one.
        fs::remove_all(game / "data");
        fs::remove(game / "vantorComponents.xml");
        fs::remove(game / "vantor.log");
        // The program keeps the starter's output open: its end is the end
        // of what the starter's output pipe carries.
        test::ChildProcess starter(KELTO_STARTER_PATH, {"kelto://start?token=" + std::string(token)},
                                   {game, environment});
        std::string output;
        while (const auto line = starter.readLine(std::chrono::seconds(60)))
            output += *line + "\n";
        EXPECT_EQ(starter.wait(std::chrono::seconds(10)), 0);
        // An installed file proves that a full update ran. A token read as a printing switch would
        // have ended the program before that.
        EXPECT_EQ(test::readFile(game / "data/a.txt"), "first") << output << log();
        EXPECT_THAT(log(), HasSubstr("Mises a jour terminees, le jeu est a jour"));
        EXPECT_THAT(log(), Not(HasSubstr("Copying temp vantor")));
        EXPECT_EQ(test::readFile(game / "Vantor"), program);
    }
}

TEST_F(ConsoleUpdateTest, ADeprecatedInstalledVersionIsResetAndInstalledAgain)
{
    test::NginxServer nginx(www);
    publish(nginx.url(""), {kChain[0]}, "1.0");
    // The installed version set up below, 0.9, is the upper end of this range, so the end counts
    // as deprecated too.
    sandbox.writeFile("www/updater/deprecated_versions.txt", "0.5-0.9\n");
    // The filter list has "windows" in its name, yet user.cfg survives in this Linux run, so the
    // program reads it here as well.
    sandbox.writeFile("www/updater/reset_filters_windows.txt", "user.cfg\n");
    sandbox.writeFile("game/user.cfg", "the player's own settings");
    // Claims 0.9, for which publish() wrote no definition. The run can succeed only by resetting
    // the game first and then asking for the definitions of a fresh installation.
    sandbox.writeFile("game/vantorComponents.xml",
                      "<components><component name=\"base\" version=\"0.9\"/></components>");
    sandbox.writeFile("game/data/stale.txt", "from a version nobody serves any more");

    ProgramRun run = runVantor(nginx.url("/updater/"));
    ASSERT_EQ(run.status, 0) << run.output << log();
    EXPECT_THAT(log(), HasSubstr("Version 0.9 is deprecated"));
    // The file belongs to no archive, so it can only have been removed by the reset.
    EXPECT_FALSE(fs::exists(game / "data/stale.txt"));
    EXPECT_TRUE(fs::exists(game / "user.cfg")) << "kept by the reset filters";
    EXPECT_EQ(test::readFile(game / "data/a.txt"), "first");
    EXPECT_THAT(test::readFile(game / "vantorComponents.xml"), HasSubstr("1.0"));
}

// A fresh installation has no version to be too old: a server without its
// definitions (tree not uploaded, another game's name or host) is the
// server's problem, and the player is told which address failed.
TEST_F(ConsoleUpdateTest, AFreshInstallationWhoseServerHasNoDefinitionsIsAServerProblem)
{
    test::NginxServer nginx(www);
    // The server answers and serves a file, but publish() is not called, so no definitions exist
    // on it.
    sandbox.writeFile("www/updater/check.txt", "ok\n");
    ProgramRun run = runVantor(nginx.url("/updater/"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("There is a problem with the update server."));
    // The player sees the very address that failed, 0.0 being the version requested when nothing
    // is installed.
    EXPECT_THAT(run.output, HasSubstr("Address: " + nginx.url("/updater//kelto2_0.0.xml") + "\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("too old")));
    EXPECT_THAT(log(), HasSubstr("The update server has no definitions for an installation from nothing"));

    // An installed version the server no longer knows is another matter.
    sandbox.writeFile("game/vantorComponents.xml", "<components><component name=\"base\" version=\"0.9\"/></components>");
    // The server is unchanged. The recorded 0.9 alone turns the same missing file from a server
    // problem into an installation that is too old.
    ProgramRun installed = runVantor(nginx.url("/updater/"));
    EXPECT_EQ(installed.status, 1) << installed.output;
    EXPECT_THAT(installed.output, HasSubstr("too old"));
}

// Ctrl+C (SIGINT) and SIGTERM in the middle of a download: the program
// stops between two steps, says that running it again resumes, and ends
// with the signal's status; the next run takes the download up where it
// stopped.
TEST_F(ConsoleUpdateTest, AStopSignalEndsTheRunCleanlyAndTheNextRunResumes)
{
    // Random bytes hardly compress, so the archive stays near 600 KiB and the download lasts long
    // enough for the signal to arrive in the middle of it.
    const std::vector<test::ArchiveFile> big{{"data/big.bin", test::randomBytes(600 * 1024, 11)}};
    test::NginxServer nginx(www, test::NginxServer::Settings{0, 150 * 1024});
    publish(nginx.url(""), {{"empty", "1.0", big}}, "1.0");
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        freshGame();
        test::ChildProcess program(game / "Vantor", {"-console"},
                                   {game, {{"VANTOR_TEST_UPDATE_URL", nginx.url("/updater/")}, {"http_proxy", ""}}});
        // Tells whether some bytes of a download have reached the _vantor directory. The program
        // creates and removes files there during the scan, so errors go into an error_code: a
        // vanished entry ends the scan with false instead of throwing, and waitFor simply asks
        // again.
        const auto partial = [&] {
            boost::system::error_code error;
            for (fs::recursive_directory_iterator it(game / "_vantor", error), end; !error && it != end;
                 it.increment(error))
                if (fs::is_regular_file(it->path(), error) && !fs::is_empty(it->path(), error) && !error)
                    return true;
            return false;
        };
        // The signal is sent only after bytes are on disk; sent sooner, there would be nothing for
        // the next run to resume.
        ASSERT_TRUE(test::waitFor(partial, std::chrono::seconds(60))) << log();
        program.kill(signal);
        std::string output;
        while (const auto line = program.readLine(std::chrono::seconds(60)))
            output += *line + "\n";
        // The shell's convention for a death by signal: 130 for SIGINT (2) and 143 for SIGTERM
        // (15).
        EXPECT_EQ(program.wait(std::chrono::seconds(60)), 128 + signal) << output << log();
        EXPECT_THAT(output, HasSubstr("The update was stopped. Run it again to resume it where it stopped."));
        EXPECT_FALSE(fs::exists(game / "data/big.bin"));
        ASSERT_TRUE(partial()) << "the partial download stays for the next run";

        // Started in the same directory without a reset, so it finds the partial download of the
        // stopped run.
        ProgramRun again = runVantor(nginx.url("/updater/"));
        ASSERT_EQ(again.status, 0) << again.output << log();
        EXPECT_THAT(log(), HasSubstr("Resuming file"));
        // A correct resume yields the original bytes; a wrong offset would show up as different
        // content.
        EXPECT_EQ(test::readFile(game / "data/big.bin"), big.front().content);
    }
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
        // Looked for in the output and the log joined together, as the success message is printed
        // and the refusals are logged.
        std::string logged;
    };
    // The manifest plants a link whose meaning changes when it is moved. At m/D/base_1.1 the
    // target ../../canary leads to game/canary, which this release creates itself. Once m/D has
    // become _vantor, the same text at _vantor/base_1.1 leads to the canary beside the game, right
    // where the 1.1 archive would be extracted.
    const Release hostile = {"empty", "1.0", {{"canary/keep.txt", "kept"}},
                             {"<file action=\"symlink\" name=\"m/D/base_1.1\" target=\"../../canary\"/>",
                              "<file action=\"move\" nameFrom=\"m/D\" nameTo=\"_vantor\" subdirs=\"true\"/>"}};
    // Targets are relative to the directory holding the link, so links in the game's root climb
    // one level and those in _vantor two. A link at a single file is expected to be replaced and
    // the update to succeed. A link in place of the whole temporary directory, or one that a
    // manifest moves out of bounds, ends the run with status 1.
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
        // remove_all deletes a link itself and not what it points to, so clearing the game does
        // not depend on where the last case's links led.
        fs::remove_all(game);
        fs::remove_all(canary);
        SetUp();
        sandbox.writeFile("canary/victim.txt", "the canary");
        publish(nginx.url(""), c.releases, c.releases.back().to);
        // A side file that vouches for the archive makes the download resume
        // from whatever stands at the archive's name.
        const std::string archiveCrc = CheckSumToolkit::crcToString(CheckSumToolkit::computeFileCrc(www / "base_1.0.zip"), -1);
        // Only the case that plants a link at the archive's own name needs this file. Without it
        // the program would have no reason to resume, and the link would not be put to the test.
        if (c.links.count("_vantor/base_1.0.zip") != 0)
            sandbox.writeFile("game/_vantor/base_1.0.zip.crc", archiveCrc);
        for (const auto& [name, target] : c.links) {
            fs::create_directories((game / name).parent_path());
            fs::create_symlink(target, game / name);
        }
        // Taken after the planting and directly before the run, so a later difference can only
        // come from the program.
        const auto before = test::treeSnapshot(canary);

        ProgramRun run = runVantor(nginx.url("/updater/"));
        EXPECT_EQ(test::treeSnapshot(canary), before);
        EXPECT_EQ(run.status, c.status) << run.output << log();
        EXPECT_THAT(run.output + log(), HasSubstr(c.logged));
        if (c.status != 0)
            continue;
        // The names now hold the program's own files.
        for (const auto& [name, target] : c.links) {
            // Asks about the name itself without following it. A link that was still there would
            // mean the program had written through it or ignored it.
            EXPECT_FALSE(fs::is_symlink(fs::symlink_status(game / name))) << name;
        }
        EXPECT_EQ(test::readFile(game / "data/a.txt"), "first");
    }
}

// ------------------------------------------------------------ self-update

class SelfUpdateTest : public ConsoleUpdateTest {
protected:
    // Runs the base fixture first, since it creates the game directory, and then makes a key pair
    // for this test. The minisign command has to be installed; -W creates the secret key without a
    // password, so nothing waits for input.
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
        // The first line of a minisign public key file is a comment and the second is the key, so
        // the first value read is overwritten by the second getline.
        std::getline(lines, line);
        std::getline(lines, publicKey);
        secretKey = keys / "sec";
    }

    // A build of the updater at www/vantor-new, beside its signature naming
    // the program and signedAs as its version. The build is this program
    // with "VTRVERSION:<version>" appended, or with nothing appended (then
    // it is this very build, version 2.13.2636) when version is empty.
    void publishBuild(const std::string& version, const std::string& signedAs, bool tamperedAfterSigning = false)
    {
        const fs::path build = www / "vantor-new";
        // copy_file refuses to overwrite an existing file, so an earlier build has to go first.
        // Its signature goes too, so that it cannot be paired with the new build.
        fs::remove(build);
        fs::remove(build.string() + ".minisig");
        fs::copy_file(VANTOR_UNDER_TEST_PATH, build);
        // Bytes after the end of an executable do not stop it from running, so the copy still
        // works as a program while its content differs from the original.
        if (!version.empty())
            appendTo(build, "\nVTRVERSION:" + version + "\n");
        // The doubled backslashes leave "\t" in the text, which the shell's printf turns into real
        // tabs. With signedAs 2.14.0 the signed comment holds three fields: file:Vantor,
        // version:2.14.0 and hashed.
        const std::string comment = "file:Vantor\\tversion:" + signedAs + "\\thashed";
        ASSERT_EQ(std::system(("minisign -S -W -s " + secretKey.string() + " -m " + build.string() + " -t \"$(printf '"
                               + comment + "')\" >/dev/null 2>&1")
                                  .c_str()),
                  0);
        // Added after signing, so the signature stays well formed but no longer matches the file.
        if (tamperedAfterSigning)
            appendTo(build, "tampered");
    }

    static void appendTo(const fs::path& file, const std::string& text)
    {
        std::FILE* stream = std::fopen(file.string().c_str(), "ab");
        std::fputs(text.c_str(), stream);
        std::fclose(stream);
    }

    // How often the build was fetched.
    static size_t downloadsOfTheBuild(const test::NginxServer& nginx)
    {
        const std::string requests = test::readFile(nginx.accessLog());
        size_t count = 0;
        // The blank after the name keeps requests for vantor-new.minisig out of the count.
        for (size_t at = requests.find("GET /vantor-new "); at != std::string::npos;
             at = requests.find("GET /vantor-new ", at + 1))
            ++count;
        return count;
    }

    // Handed to the program through VANTOR_TEST_PUBLISHER_KEY, so that it checks builds against
    // this test's key pair.
    std::string publicKey;
    fs::path secretKey;
};

TEST_F(SelfUpdateTest, ASignedNewBuildReplacesTheProgramWhichThenFindsNothingToDo)
{
    test::NginxServer nginx(www);
    publishBuild("2.14.0", "2.14.0");
    publish(nginx.url(""), {kChain[0]}, "1.0", "2.14.0");
    sandbox.writeFile("game/vantorComponents.xml", "");

    // Returns when the first process ends. The replacement goes on by itself, so its work has to
    // be observed through the log.
    ProgramRun run = runVantor(nginx.url("/updater/"), {"-console"}, {{"VANTOR_TEST_PUBLISHER_KEY", publicKey}});
    EXPECT_EQ(run.status, 0) << run.output << log();
    // The copy renames itself over the program and starts it again, which
    // then installs the game and ends.
    ASSERT_TRUE(test::waitFor(
        [&] {
            // Both searches use one copy of the log, and the second starts at the rename message.
            // A completion logged before the replacement therefore does not count.
            const std::string text = log();
            const auto renamed = text.find("New vantor renamed as");
            return renamed != std::string::npos
                && text.find("Mises a jour terminees, le jeu est a jour", renamed) != std::string::npos;
        },
        std::chrono::seconds(60)))
        << log();
    // Byte for byte the published build, including its appended version text.
    EXPECT_EQ(test::readFile(game / "Vantor"), test::readFile(www / "vantor-new"));
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(game / "data/a.txt"); }, std::chrono::seconds(20)));
    EXPECT_EQ(test::readFile(game / "data/a.txt"), "first");
}

TEST_F(SelfUpdateTest, ABadlySignedNewBuildIsNeverStarted)
{
    test::NginxServer nginx(www);
    // The last argument alters the build after it was signed; the version in the signature is the
    // right one.
    publishBuild("2.14.0", "2.14.0", true);
    publish(nginx.url(""), {kChain[0]}, "1.0", "2.14.0");

    ProgramRun run = runVantor(nginx.url("/updater/"), {"-console"}, {{"VANTOR_TEST_PUBLISHER_KEY", publicKey}});
    EXPECT_EQ(run.status, 1) << run.output << log();
    // The name under which a new build is placed in the game directory before it takes over.
    EXPECT_FALSE(fs::exists(game / "_vtr"));
    EXPECT_EQ(test::readFile(game / "Vantor"), test::readFile(VANTOR_UNDER_TEST_PATH));
    // The new build would be started with this switch, so its absence shows that the start was not
    // even attempted.
    EXPECT_THAT(log(), Not(HasSubstr("--rename")));
}

// This very build offered as 2.14.0. Signed as its own version, it is
// refused at once. Signed (wrongly) as 2.14.0, it replaces the program,
// which then finds itself offered again and ends with an error instead of
// fetching and starting the same build round after round.
TEST_F(SelfUpdateTest, AnOldBuildOfferedAsANewerOneIsFetchedOnceAndTheRunEndsWithAnError)
{
    // The error is the text expected in the log, and replaces says whether the offered build gets
    // as far as taking the program's place.
    struct Case {
        const char* what;
        const char* signedAs;
        const char* error;
        bool replaces;
    };
    for (const Case& c : {Case{"signed as its own version", "2.13.2636",
                               "is signed as version 2.13.2636, not as the offered version 2.14", false},
                          Case{"signed as the offered version", "2.14.0",
                               "Vantor 2.13.2636 has just replaced itself, yet version 2.14 is still offered", true}}) {
        SCOPED_TRACE(c.what);
        test::NginxServer nginx(www);
        // The empty version appends nothing, so the offered file is identical to the running
        // program. Only the signed version differs between the cases.
        publishBuild("", c.signedAs);
        publish(nginx.url(""), {kChain[0]}, "1.0", "2.14.0");
        // Both cases share one game directory, so the log of the first must not answer for the
        // second. The program needs no reset: a replacement by the same bytes leaves it as it was.
        fs::remove(game / "vantor.log");

        ProgramRun run = runVantor(nginx.url("/updater/"), {"-console"}, {{"VANTOR_TEST_PUBLISHER_KEY", publicKey}});
        if (c.replaces) {
            // Status 0 belongs to the first process, which handed over successfully. The error
            // comes from the program started after it and is visible only in the log.
            EXPECT_EQ(run.status, 0) << run.output << log();
            // The replaced program runs on its own; its run ends after the error.
            ASSERT_TRUE(test::waitFor(
                [&] {
                    const std::string text = log();
                    // The end of the event loop counts only when it follows the error, so the
                    // checks below run after the second program has stopped working.
                    const auto error = text.find(c.error);
                    return error != std::string::npos
                        && text.find("Core's Event Loop ends", error) != std::string::npos;
                },
                std::chrono::seconds(60)))
                << log();
            EXPECT_THAT(log(), HasSubstr("New vantor renamed as"));
        } else {
            EXPECT_EQ(run.status, 1) << run.output << log();
            EXPECT_THAT(log(), HasSubstr(c.error));
            EXPECT_THAT(log(), Not(HasSubstr("--rename")));
        }
        // Holds for both cases. Where the program was replaced it is offered the same build a
        // second time and must recognise that without fetching it again.
        EXPECT_EQ(downloadsOfTheBuild(nginx), 1u) << test::readFile(nginx.accessLog());
        EXPECT_FALSE(fs::exists(game / "_vtr"));
        EXPECT_FALSE(fs::exists(game / "data/a.txt")) << "no game update after the updater's error";
    }
}

} // namespace
