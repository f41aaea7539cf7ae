// Publications installed by the updater's own engine from nginx: every
// published version, and nothing, turns into the newest version byte for
// byte; the archives choose deltas, additions, moves and removals as the
// files changed; the definitions plan with the updater's parser; the same
// input always gives the same bytes; a withdrawn version is reset and
// installed again.
#include "PublishTestSupport.h"
#include "support/NginxServer.h"

#include "i18n/i18n.h"
#include "patch/Manifest.h"
#include "update/ComponentPatchDefinitionList.h"
#include "update/PatchDefinition.h"
#include "update/parsers/PatchDefinitionParser.h"
#include "core/TextConversion.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <csignal>
#include <sstream>

namespace fs = boost::filesystem;
using namespace Vantor;
using namespace Vantor::test;

namespace {

// Both are relative, with no leading slash, because the same text is joined to www as a file path
// and to "/" as a URL path.
const std::string kUpdater = "games/kelto2/updater/1.2/";
const std::string kPatches = "games/kelto2/patches/";

// A copy of bytes with a few short runs replaced: a file that a delta
// describes in a fraction of its size.
std::string touched(std::string bytes, uint32_t seed)
{
    // Each run of 64 bytes is overwritten with 64 others, so the length stays the same. For the
    // 700000 bytes of world10 and seed 2 the runs start at 5002, 155002, 305002, 455002 and
    // 605002: 320 bytes touched in all.
    for (size_t at = 5000 + seed; at < bytes.size(); at += 150000)
        bytes.replace(at, 64, randomBytes(64, seed + static_cast<uint32_t>(at)));
    return bytes;
}

// Holds the state for one publication and one installation. written is filled once per test and
// then only read; releases is rebuilt from it for each publication, the publisher turns that into
// www, nginx serves www, and the updater installs from there into game.
class PublishInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each world file derives from the one before, so that every step is a small change to a
        // large file. world12 also grows by 3000 bytes, to 703000, which makes the last delta
        // cover an appended tail as well.
        world10 = randomBytes(700000, 1);
        world11 = touched(world10, 2);
        world12 = touched(world11, 3) + randomBytes(3000, 4);
        const std::vector<std::string> all = {"1.0", "1.1", "1.2"};

        written.write("base", "1.0", "data/world.dat", world10);
        written.write("base", "1.1", "data/world.dat", world11);
        written.write("base", "1.2", "data/world.dat", world12);
        written.write("base", "1.0", "data/settings.cfg", "old settings");
        written.writeEverywhere("base", {"1.1", "1.2"}, "data/settings.cfg", "new settings");
        // The same text under two paths: from 1.1 on the file exists only as README.txt, and the
        // equal bytes are what allow a move in place of an addition and a removal.
        written.write("base", "1.0", "docs/readme.txt", "Welcome to the game.");
        written.writeEverywhere("base", {"1.1", "1.2"}, "README.txt", "Welcome to the game.");
        // The two seeds give unrelated contents of equal size, so a delta between them has nothing
        // to reuse.
        written.write("base", "1.0", "data/noise.bin", randomBytes(200000, 5));
        written.writeEverywhere("base", {"1.1", "1.2"}, "data/noise.bin", randomBytes(200000, 6));
        written.write("base", "1.0", "old/unused.txt", "unused");
        written.write("base", "1.1", "data/quest.txt", "A new quest.");
        for (const std::string& version : all)
            written.write("base", version, "bin/kelto", "#!/bin/sh\necho " + version + "\n", true);
        // extra has no 1.0 directory. Its chain therefore has to start with a step from nothing to
        // 1.1 while base already goes from 1.0 to 1.1.
        written.write("extra", "1.1", "extra/pack.dat", "extra 1.1");
        written.write("extra", "1.2", "extra/pack.dat", "extra 1.2");
        // The files are the same in all three versions, yet the component is still expected to
        // have a patch for each step.
        written.writeEverywhere("voices", all, "voices/ja.txt", "konnichiwa");
        // Never installed by the updater, so never published.
        written.write("base", "1.2", "gamesettings.xml", "<legacy/>");
    }

    // The releases of these versions, and only those: the publisher refuses
    // a release directory its project does not list. extra only exists from
    // 1.1 on.
    void writeReleases(const std::string& versions)
    {
        // Starts from an empty tree, so a version published earlier in the same test doesn't
        // linger when the next list is shorter.
        fs::remove_all(releases.root());
        // The list is split at white space: "1.0 1.1" gives two versions. A component without a
        // directory for a version, such as extra for 1.0, is skipped.
        std::istringstream words(versions);
        for (std::string version; words >> version;)
            for (const char* component : {"base", "extra", "voices"})
                if (fs::exists(written.root() / component / version))
                    copyTree(written.root() / component / version, releases.root() / component / version);
        // A link to another release's file is published as that file.
        if (fs::exists(releases.root() / "base" / "1.2")) {
            // By now 1.2 has no docs directory, so it has to be made before the link. The target
            // lies in the copied 1.1 tree, which means that a list with 1.2 must also name 1.1 or
            // the link points to nothing.
            fs::create_directories(releases.root() / "base" / "1.2" / "docs");
            fs::create_symlink(releases.root() / "base" / "1.1" / "README.txt",
                               releases.root() / "base" / "1.2" / "docs" / "alias.txt");
        }
        // extra is declared only when the list contains 1.1. For "1.0" alone there is no release
        // of it, and its since attribute would name a version outside the project.
        releases.writeProject(versions,
                              "<component name=\"base\" optional=\"false\"><name lang=\"en\">Base game</name>"
                              "<name lang=\"fr\">Jeu de base</name></component>\n" +
                                  std::string(versions.find("1.1") != std::string::npos
                                                  ? "<component name=\"extra\" optional=\"false\" since=\"1.1\"/>\n"
                                                  : "") +
                                  "<component name=\"voices\" optional=\"true\" condition=\"lang=='ja'\">"
                                  "<name lang=\"en\">Japanese voices</name></component>");
    }

    // Returns the result unchecked, for tests that look at the output themselves. An empty into
    // means www, the directory nginx serves; another target still gets the same base URL, so the
    // two trees can be compared.
    RunResult publish(const std::string& versions, std::vector<std::string> options = {},
                      const fs::path& into = fs::path())
    {
        writeReleases(versions);
        std::vector<std::string> arguments = {"--releases", releases.root().string(), "--out",
                                              (into.empty() ? www : into).string(), "--base-url", server.url("/")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runPublisher(arguments);
    }

    // An ASSERT macro needs a function returning void and leaves only that function: after a
    // failure here the calling test goes on with its next line.
    void publishOk(const std::string& versions, std::vector<std::string> options = {})
    {
        const RunResult result = publish(versions, options);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // Runs the updater against whatever www holds at that moment, so a publication has to come
    // first.
    void install()
    {
        std::string log;
        ASSERT_TRUE(runInstallation(game, server.url("/" + kUpdater), &log)) << log;
    }

    // What an installation at the newest version holds.
    Files newest() const
    {
        // Read from releases and not from written, so the last publication must have included 1.2;
        // only there does the linked docs/alias.txt exist. The voices files are left out because
        // their condition asks for Japanese, so a comparison fails if they get installed.
        Files files = snapshot(releases.root() / "base" / "1.2");
        const Files extra = snapshot(releases.root() / "extra" / "1.2");
        files.insert(extra.begin(), extra.end());
        files.erase("gamesettings.xml");
        return files;
    }

    // The order of these members matters: the paths and trees below are built from sandbox, so it
    // must come first. Destruction runs the other way, which ends the server before the directory
    // it serves.
    TestSandbox sandbox;
    ReleaseTree written{sandbox / "written"}; // every version
    ReleaseTree releases{sandbox / "releases"}; // the versions of one publication
    fs::path www = sandbox / "www";
    fs::path game = sandbox / "game";
    NginxServer server{sandbox.path() / "www"};
    std::string world10, world11, world12;
};

TEST_F(PublishInstallTest, EveryPublishedVersionAndNothingUpdateToTheNewestByteForByte)
{
    // The second value lists the versions published before the update, and the installation then
    // stands at the last of them: "1.0 1.1" leaves it at 1.1.
    const std::vector<std::pair<const char*, const char*>> starts = {
        {"nothing installed", ""}, {"1.0 installed", "1.0"}, {"1.1 installed", "1.0 1.1"}};
    for (const auto& [label, versions] : starts) {
        SCOPED_TRACE(label);
        // The passes share one fixture, so the game of the previous start has to go. www needs no
        // such cleaning, since a publication replaces the whole tree.
        fs::remove_all(game);
        if (*versions != '\0') {
            publishOk(versions);
            install();
        }
        publishOk("1.0 1.1 1.2");
        install();
        EXPECT_EQ(snapshot(game, true), newest());
    }
}

// The actions' order lets an installation killed anywhere and run again end
// with the same files: deltas and splits recognise finished work, moves are
// optional, removals and additions can run twice.
TEST_F(PublishInstallTest, AnUpdateKilledAnywhereAndRunAgainEndsAtTheNewest)
{
    publishOk("1.0");
    install();
    const fs::path installed = sandbox / "installed-1.0";
    // Kept aside because the runs below change game, and every kill point has to begin with the
    // 1.0 files.
    copyTree(game, installed);
    publishOk("1.0 1.1 1.2");
    const std::string url = server.url("/" + kUpdater);
    // Point 0 kills nothing: this run finishes with status 0 and tells how many progress reports a
    // full update makes, which bounds the kill points below.
    const RunResult reference = runKilledInstallation(game, url, 0);
    ASSERT_EQ(reference.status, 0) << reference.err;
    // Skips the 8 characters of "reports " and reads the number behind them, so "reports 40" gives
    // 40.
    const long reports = std::stol(reference.out.substr(reference.out.find("reports ") + 8));
    ASSERT_GT(reports, 8);
    // Spreads about a dozen kills over the run. With 40 reports the step is 3 and the points are
    // 2, 5, 8 and so on to 38; with fewer than 12 the division gives 0, and the lower bound of 1
    // keeps the loop moving.
    for (long point = 2; point < reports; point += std::max(1L, reports / 12)) {
        SCOPED_TRACE("killed at report " + std::to_string(point) + " of " + std::to_string(reports));
        // The pass before left game at the newest version, so the 1.0 files are put back first.
        copyTree(installed, game);
        const RunResult killed = runKilledInstallation(game, url, point);
        // A run ended by a signal reports its negated number. This proves that the kill really
        // struck, for an update that finished by itself would make the second run below
        // meaningless.
        EXPECT_EQ(killed.status, -SIGKILL) << killed.err;
        std::string log;
        ASSERT_TRUE(runInstallation(game, url, &log)) << log;
        EXPECT_EQ(snapshot(game, true), newest());
    }
}

TEST_F(PublishInstallTest, ArchivesChooseTheActionThatFitsEachChange)
{
    publishOk("1.0 1.1 1.2");
    const fs::path archive = www / kPatches / "base" / "base_1.0_1.1.zip";
    const std::vector<ManifestLine> lines = manifestOf(archive);
    // Gives the action of the first line with that name, or "none" when the manifest doesn't
    // mention it. Both returns must be std::string, or the lambda's return type can't be deduced.
    const auto actionOf = [&lines](const std::string& name) {
        for (const ManifestLine& line : lines)
            if (line.name == name)
                return line.action;
        return std::string("none");
    };
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"data/world.dat", "patch"},     // large, a few bytes changed
        {"data/noise.bin", "add"},       // large, every byte changed
        {"data/settings.cfg", "add"},    // small
        {"README.txt", "move"},          // docs/readme.txt renamed
        {"old/unused.txt", "remove"},    // gone
        {"old", "remove"},               // directory left empty
        {"docs", "remove"},              // emptied by the move
        {"data/quest.txt", "add"},       // new
        {"bin/kelto", "add"},            // small program
        {"extra", "registerComponent"},  // appears with 1.1
        {"voices/ja.txt", "none"},       // another component's file
    };
    for (const auto& [name, action] : expected)
        EXPECT_EQ(actionOf(name), action) << name;

    // Deltas, then removals of files, moves, removals of directories,
    // additions, and the registration last.
    std::vector<std::string> order;
    // Collapses neighbouring lines with the same action into one: remove, remove, move becomes
    // remove, move. The second remove in the expected list is that of the directories, as docs is
    // empty only once its readme has moved out.
    for (const ManifestLine& line : lines)
        if (order.empty() || order.back() != line.action)
            order.push_back(line.action);
    EXPECT_THAT(order, ::testing::ElementsAre("patch", "remove", "move", "remove", "add", "registerComponent"));

    // The updater's own Manifest class has to accept what the publisher wrote, both for steps
    // between versions and for a first installation from nothing.
    for (const fs::path& zip : {archive, www / kPatches / "base" / "base_1.1_1.2.zip",
                                www / kPatches / "extra" / "extra_empty_1.1.zip"}) {
        TestSandbox extracted;
        const std::string manifest = zipEntry(zip, "manifest.xml");
        extracted.writeFile("manifest.xml", manifest);
        Manifest loaded;
        EXPECT_TRUE(loaded.load(extracted / "manifest.xml")) << zip;
    }
}

TEST_F(PublishInstallTest, DefinitionsHoldEachComponentsChainFromTheirVersionOn)
{
    publishOk("1.0 1.1 1.2");
    const fs::path updater = www / kUpdater;
    using Steps = std::vector<std::pair<std::string, std::string>>;
    // Each pair is a step from one version to the next. The definitions write the empty version as
    // 0.0, while the archive names say "empty".
    const Steps wholeChain = {{"0.0", "1.0"}, {"1.0", "1.1"}, {"1.1", "1.2"}};
    const std::map<std::string, Steps> chains = {
        {"base", wholeChain}, {"extra", {{"0.0", "1.1"}, {"1.1", "1.2"}}}, {"voices", wholeChain}};
    // There is one definition file for each version an installation can be at, including 0.0 for
    // none and 1.2, which is already the newest.
    for (const char* version : {"0.0", "1.0", "1.1", "1.2"}) {
        SCOPED_TRACE(version);
        const auto definition = PatchDefinitionParser("Linux").parse(
            utf8ToWide(readFile(updater / ("kelto2_" + std::string(version) + ".xml"))));
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->gameVersion(), Version(L"1.2"));
        EXPECT_EQ(definition->updaterVersion().suffix(), L"donttake");
        for (const auto& [component, chain] : chains) {
            // At the empty version every whole chain; elsewhere the patches
            // from that version on, never one from the empty version.
            Steps expected;
            // For extra, the definition at 0.0 has both steps and the one at 1.1 only 1.1 to 1.2.
            // At 1.2 nothing is left for any component, but the component's list must still be
            // there.
            for (const auto& step : chain)
                if (std::string(version) == "0.0" || (step.first != "0.0" && Version(utf8ToWide(step.first)) >= Version(utf8ToWide(version))))
                    expected.push_back(step);
            const auto list = definition->getComponentPatchList(utf8ToWide(component));
            ASSERT_TRUE(list) << component;
            Steps published;
            for (const auto& patch : list->patches()) {
                published.emplace_back(wideToUtf8(patch->fromVersion().toString()),
                                       wideToUtf8(patch->toVersion().toString()));
                // Stops the test before the indexing below if the patch has no archive.
                ASSERT_EQ(patch->archives().size(), 1u);
                const std::string url = wideToUtf8(patch->archives()[0].paths[0]);
                // Cutting the base URL off the front leaves the path below www, so the size the
                // definition declares is checked against the file that nginx would send.
                EXPECT_EQ(patch->archives()[0].size, fs::file_size(www / url.substr(server.url("/").size())));
                EXPECT_GT(patch->v2Size(), 0u);
            }
            EXPECT_EQ(published, expected) << component;
        }
        // The project gives only the condition lang=='ja'; the parser must turn it into the
        // Japanese language.
        EXPECT_TRUE(definition->getComponentPatchList(L"voices")->isInstallationOptional());
        EXPECT_EQ(definition->getComponentPatchList(L"voices")->languages(), std::vector<i18n::Language>{i18n::LANG_JA});
        EXPECT_EQ(definition->getNameTranslations(L"base")->translate(i18n::LANG_FR, L""), L"Jeu de base");
    }
    EXPECT_EQ(readFile(updater / "deprecated_versions.txt"), "");
    EXPECT_THAT(readFile(updater / "reset_filters_windows.txt"), ::testing::HasSubstr("vantorComponents.xml\n"));
    EXPECT_TRUE(fs::exists(www / "games" / "check.txt"));
}

TEST_F(PublishInstallTest, SameInputGivesTheSameBytesAndARunReplacesTheWholeTree)
{
    const RunResult first = publish("1.0 1.1 1.2", {"--quiet"});
    ASSERT_EQ(first.status, 0) << first.err;
    // Quiet: no progress, but the warning about the file left out.
    EXPECT_EQ(first.err, "publish: warning: base 1.2: gamesettings.xml is left out: the updater never installs "
                         "games*.xml files\n");
    // The list of archives goes to standard output even with --quiet, which silences only the
    // progress on standard error.
    EXPECT_THAT(first.out, ::testing::HasSubstr("base_1.0_1.1.zip"));
    const fs::path again = sandbox / "again";
    // The release tree is rebuilt between the two runs and the second one is not quiet, so neither
    // may leave a trace in the published bytes.
    const RunResult second = publish("1.0 1.1 1.2", {}, again);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_THAT(second.err, ::testing::HasSubstr("publish: base 1.0 -> 1.1: archive"));
    EXPECT_EQ(snapshot(www), snapshot(again));

    // Neither this file nor the 1.2 definition belongs to the shorter publication that follows;
    // both must vanish, which shows that the tree is replaced and not merged.
    sandbox.writeFile("www/stale.txt", "from before");
    publishOk("1.0 1.1");
    EXPECT_FALSE(fs::exists(www / "stale.txt"));
    EXPECT_FALSE(fs::exists(www / kUpdater / "kelto2_1.2.xml"));
    EXPECT_TRUE(fs::exists(www / kUpdater / "kelto2_1.1.xml"));
    // The publisher's working directories sit beside the target, and a finished run must leave
    // neither behind.
    EXPECT_FALSE(fs::exists(sandbox / ".www.publish-new"));
    EXPECT_FALSE(fs::exists(sandbox / ".www.publish-work"));
}

TEST_F(PublishInstallTest, AnInstallationAtAWithdrawnVersionIsResetAndEndsAtTheNewest)
{
    publishOk("1.0 1.1");
    install();
    // No release contains this file, so it survives the reset only if the filters spare it.
    sandbox.writeFile("game/vantor.log", "kept by the reset filters");
    // 1.1 stays in the list of releases but is withdrawn, so the chain has to bridge it: one
    // archive from 1.0 to 1.2 replaces the two that ended or began at 1.1.
    publishOk("1.0 1.1 1.2", {"--deprecated", "1.1"});
    EXPECT_FALSE(fs::exists(www / kUpdater / "kelto2_1.1.xml"));
    EXPECT_EQ(readFile(www / kUpdater / "deprecated_versions.txt"), "1.1\n");
    EXPECT_TRUE(fs::exists(www / kPatches / "base" / "base_1.0_1.2.zip"));
    EXPECT_FALSE(fs::exists(www / kPatches / "base" / "base_1.0_1.1.zip"));
    EXPECT_FALSE(fs::exists(www / kPatches / "base" / "base_1.1_1.2.zip"));

    // The game still stands at 1.1, for which there is no definition any more. The updater has to
    // find 1.1 in the deprecated list and reset before it can install 1.2.
    install();
    EXPECT_EQ(snapshot(game, true), newest());
    EXPECT_EQ(readFile(game / "vantor.log"), "kept by the reset filters");
}

} // namespace
