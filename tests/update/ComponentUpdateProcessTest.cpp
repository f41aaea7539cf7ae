/*
 * Runs a component's queued patches from download to installation against local HTTP servers, then
 * checks the installed files, the version, the listener's reports and the log. A test publishes a
 * zip built from manifest actions, queues it with the locations to try, and starts the process
 * through run() or runAlone(), which wait for the end and give back the last result. Patches must
 * be queued before the start. In these tests 0 means the queue was applied, 1 that a patch failed,
 * and 2 that a registration cut the run short. The last tests reuse the fixture to drive the same
 * work through the update manager.
 */
#include "update/ComponentUpdateProcess.h"

#include "core/AbstractUpdateError.h"
#include "core/TextConversion.h"
#include "net/NetTestFixture.h"
#include "support/FaultServer.h"
#include "support/LogCapture.h"
#include "support/NginxServer.h"
#include "support/PatchBuilder.h"
#include "support/RecordingUpdateListener.h"
#include "support/TestSandbox.h"
#include "support/UpdateManagerSandbox.h"
#include "update/Component.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/PatchDefinition.h"
#include "update/UpdateManager.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <tuple>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The same name serves as source in the archive and as destination in the game. The crc is that of
// the content itself, not of the zip. Nothing is escaped, so the name must hold no markup
// characters.
std::string addElement(const std::string& name, const std::string& content)
{
    return "<file action=\"add\" nameFrom=\"" + name + "\" nameTo=\"" + name + "\" crc=\"" + test::crcText(content)
        + "\"/>";
}

// Members are built in the order declared and destroyed in reverse: the log, the game directory
// and the manager sandbox take their paths from sandbox, so it has to come first.
class ComponentUpdateProcessTest : public ::testing::Test {
protected:
    // A delta from one content to another, by Debian's xdelta3.
    std::string deltaBetween(const std::string& from, const std::string& to, const std::string& options)
    {
        // The three file names are fixed, so a second call in the same test overwrites the first
        // one's files; -f in the command below lets xdelta3 replace an existing output.
        const fs::path source = sandbox.writeFile("delta/from", from), target = sandbox.writeFile("delta/to", to);
        const fs::path delta = sandbox / "delta/out";
        const std::string command = "xdelta3 -e -f " + options + " -s " + source.string() + " " + target.string()
            + " " + delta.string();
        // A failed command is recorded without ending the test, with the command line as the
        // message, so it can be run again by hand.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return test::readFile(delta);
    }

    void TearDown() override
    {
        // A test that stops at a failed ASSERT may leave its run going. The run calls back into
        // listener and events, so it has to be interrupted and joined here, before those members
        // are destroyed.
        component.updateProcess().interrupt();
        component.updateProcess().timedJoin(5000);
    }

    // A patch archive published on the fault server at /name.
    PatchArchive publish(const std::string& name, const std::vector<std::string>& actions,
                         const std::vector<test::ArchiveFile>& files)
    {
        // The zip goes under www, the directory an NginxServer is given, and its bytes are
        // registered with the fault server too, so a test can pick either. The returned archive
        // carries the CRC; the test sets its locations with at().
        const fs::path zip = sandbox / "www" / name;
        PatchArchive archive = test::writePatchArchive(zip, test::manifestXml(actions), files);
        server.addFile("/" + name, test::readFile(zip));
        return archive;
    }
    // Patches are applied in the order queued, so tests chain them: 1.0 to 1.1, then 1.1 to 1.2.
    // An empty archive list is allowed and makes a patch that only moves the version.
    std::shared_ptr<ComponentPatchDefinition> queue(const std::string& from, const std::string& to,
                                                    std::vector<PatchArchive> archives)
    {
        auto patch = std::make_shared<ComponentPatchDefinition>(L"base", Version(utf8ToWide(from)),
                                                                Version(utf8ToWide(to)), 1000);
        for (const PatchArchive& archive : archives)
            patch->addArchive(archive);
        EXPECT_TRUE(component.registerPatch(patch));
        return patch;
    }
    // Takes the archive by value, so one published archive can be queued with several different
    // location lists. The order given is the order in which they are tried; whatever paths the
    // archive had are dropped.
    PatchArchive at(PatchArchive archive, const std::vector<std::string>& locations)
    {
        archive.paths.clear();
        for (const std::string& location : locations)
            archive.paths.push_back(utf8ToWide(location));
        return archive;
    }

    // Runs the queue and waits for the end of the run.
    int run()
    {
        // Adds the fixture's listener on each call. A test that has already added it by hand must
        // remove it before calling run().
        component.updateProcess().addListener(&listener);
        component.updateProcess().start(
            [this](ComponentUpdateEvent event, const auto&) {
                // The lock covers events while the run may still add to it from its own thread.
                // Tests read events without the lock, which holds only because they do so after
                // run() has returned.
                std::lock_guard<std::mutex> lock(eventsMutex);
                events.push_back(event);
            },
            UpdateManager::getInstance());
        // The result is read only once the process has stopped running and been joined, so a late
        // report cannot be missed. The value -1 means that the run ended without reporting a
        // result, which no expected code can be confused with.
        EXPECT_TRUE(test::waitFor([&] { return !component.updateProcess().isRunning(); }, std::chrono::seconds(30)));
        component.updateProcess().timedJoin(1000);
        return listener.lastResult().value_or(-1);
    }
    // One entry for each request to the path, in the order the server recorded them:
    // "bytes=20000-" for a resumed download, an empty string for a whole one. The path is compared
    // without its query, so /slow.zip?throttle_bps=100000 counts as /slow.zip.
    std::vector<std::string> rangesAsked(const std::string& path)
    {
        std::vector<std::string> ranges;
        for (const auto& request : server.requests()) {
            if (request.path == path)
                ranges.push_back(request.header("range"));
        }
        return ranges;
    }
    // The directory inside the game where the process keeps downloads, together with a .crc side
    // file that tells which archive a download belongs to.
    fs::path temp(const std::string& name) { return game / "_vantor" / name; }

    // Runs another component's queue with its own listener; the run's result,
    // -1 when it ended without one.
    int runAlone(Component& other, test::RecordingUpdateListener& seen)
    {
        // The listener is usually a local of the calling loop, so the join below has to be over
        // before it goes out of scope. Unlike run(), this gives the process neither an event
        // callback nor a manager.
        other.updateProcess().addListener(&seen);
        other.updateProcess().start({});
        EXPECT_TRUE(test::waitFor([&] { return !other.updateProcess().isRunning(); }, std::chrono::seconds(20)));
        other.updateProcess().timedJoin(1000);
        return seen.lastResult().value_or(-1);
    }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path game = sandbox / "game";
    test::FaultServer server;
    Component component{L"base", Version(L"1.0")};
    test::RecordingUpdateListener listener;
    // Guards events, which the callback in run() fills during the run.
    std::mutex eventsMutex;
    std::vector<ComponentUpdateEvent> events;
    test::UpdateManagerSandbox updates{game, {.options = test::OptionsSandbox::Reading::Never}};
};

// The first patch adds two.bin and the second removes it. Its absence at the end, together with
// the final version 1.2, shows that the patches ran in queue order: the other way round, the
// removal would have come before the file existed.
TEST_F(ComponentUpdateProcessTest, InstallsEveryQueuedPatchFromARealServer)
{
    test::NginxServer nginx(sandbox / "www");
    const std::string one = test::randomBytes(30000, 1), two = test::randomBytes(20000, 2), three = "third";
    const PatchArchive a = publish("a.zip", {addElement("data/one.bin", one)}, {{"data/one.bin", one}});
    const PatchArchive b = publish("b.zip", {addElement("two.bin", two)}, {{"two.bin", two}});
    const PatchArchive c = publish("c.zip", {addElement("data/three.txt", three), "<file action=\"remove\" name=\"two.bin\"/>"},
                                   {{"data/three.txt", three}});
    // The first patch spans two archives, so three archives make two patches.
    queue("1.0", "1.1", {at(a, {nginx.url("/a.zip")}), at(b, {nginx.url("/b.zip")})});
    queue("1.1", "1.2", {at(c, {nginx.url("/c.zip")})});

    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(listener.started());
    EXPECT_EQ(test::readFile(game / "data/one.bin"), one);
    EXPECT_EQ(test::readFile(game / "data/three.txt"), three);
    EXPECT_FALSE(fs::exists(game / "two.bin"));
    EXPECT_EQ(component.currentVersion(), Version(L"1.2"));
    EXPECT_TRUE(component.queue().empty());
    // The event comes once for a patch, not once for an archive: two events for the three
    // archives.
    EXPECT_THAT(events, ElementsAre(PATCH_APPLIED, PATCH_APPLIED));
    EXPECT_THAT(listener.errors(), IsEmpty());
    // The archives go once extracted; their side files stay for the next run.
    EXPECT_FALSE(fs::exists(temp("a.zip")));
    EXPECT_EQ(test::readFile(temp("a.zip.crc")), CheckSumToolkit::crcToString(a.crc, -1));

    // The figure never falls back to nothing once the run has begun, and
    // ends full.
    const std::vector<float> progress = listener.progress();
    const std::vector<ComponentUpdateStep> steps = listener.steps();
    // The back() calls below need at least one recorded entry.
    ASSERT_FALSE(progress.empty());
    // Zeros before the first positive figure are accepted. After it, an exact 0 fails: 0, 0, 0.3,
    // 1 passes, while 0, 0.3, 0, 1 does not. A smaller but positive figure is not checked here.
    const auto begun = std::find_if(progress.begin(), progress.end(), [](float p) { return p > 0; });
    EXPECT_EQ(std::find(begun, progress.end(), 0.0f), progress.end());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    // Only the closing step has a fixed place; the steps in the loop below need to appear
    // somewhere, in whatever order and number.
    EXPECT_EQ(steps.back(), STEP_END);
    for (ComponentUpdateStep step : {STEP_DOWNLOAD, STEP_DECOMPRESSION, STEP_INSTALLATION, STEP_PATCH_INSTALLED})
        EXPECT_THAT(steps, Contains(step));
    EXPECT_THAT(log.messages("INFO "), Contains("Component 'base' : Applying patch from 1.1 to 1.2"));
    EXPECT_THAT(log.messages("INFO "), Contains("All patches applied"));
}

TEST_F(ComponentUpdateProcessTest, APartialArchiveResumesWhereItStopped)
{
    // Random bytes hardly compress, so the zip stays well above the 20000 bytes kept below and the
    // file on disk really is partial.
    const std::string content = test::randomBytes(50000, 3);
    const PatchArchive archive = publish("p.zip", {addElement("p.bin", content)}, {{"p.bin", content}});
    queue("1.0", "1.1", {at(archive, {server.url("/p.zip")})});
    const std::string whole = test::readFile(sandbox / "www/p.zip");
    sandbox.writeFile("game/_vantor/p.zip", whole.substr(0, 20000));
    // The side file names the CRC of the archive that the partial bytes belong to. Resuming
    // depends on it matching the queued archive; the next tests show what happens when it does
    // not.
    sandbox.writeFile("game/_vantor/p.zip.crc", CheckSumToolkit::crcToString(archive.crc, -1));

    EXPECT_EQ(run(), 0);
    // Bytes 0 to 19999 are on disk, so the request starts at 20000. One entry also means that the
    // joined file passed its CRC check and was not fetched again.
    EXPECT_THAT(rangesAsked("/p.zip"), ElementsAre("bytes=20000-"));
    EXPECT_THAT(log.messages("INFO "), Contains("Resuming file ./_vantor/p.zip from position 20000"));
    EXPECT_EQ(test::readFile(game / "p.bin"), content);
}

TEST_F(ComponentUpdateProcessTest, ACompleteArchiveOnDiskIsOnlyChecked)
{
    const PatchArchive archive = publish("p.zip", {addElement("p.bin", "x")}, {{"p.bin", "x"}});
    queue("1.0", "1.1", {at(archive, {server.url("/p.zip")})});
    sandbox.writeFile("game/_vantor/p.zip", test::readFile(sandbox / "www/p.zip"));
    sandbox.writeFile("game/_vantor/p.zip.crc", CheckSumToolkit::crcToString(archive.crc, -1));

    EXPECT_EQ(run(), 0);
    // A complete file with a matching side file has to be recognised without any network traffic,
    // so that a run stopped between download and installation costs no second download.
    EXPECT_THAT(server.requests(), IsEmpty());
    EXPECT_THAT(log.messages("INFO "), Contains("File ./_vantor/p.zip already present"));
}

TEST_F(ComponentUpdateProcessTest, APartialFileOfAnotherArchiveIsDownloadedAgainWhole)
{
    const PatchArchive archive = publish("p.zip", {addElement("p.bin", "x")}, {{"p.bin", "x"}});
    queue("1.0", "1.1", {at(archive, {server.url("/p.zip")})});
    sandbox.writeFile("game/_vantor/p.zip", "an older archive of the same name");
    // A CRC other than that of the queued archive: the bytes on disk belong to something else, and
    // continuing them would produce a mixed file.
    sandbox.writeFile("game/_vantor/p.zip.crc", "1234ABCD");

    EXPECT_EQ(run(), 0);
    // The empty string stands for a request without a Range header, that is, for the whole file.
    EXPECT_THAT(rangesAsked("/p.zip"), ElementsAre(""));
    EXPECT_THAT(log.messages("WARN "), Contains("File ./_vantor/p.zip present but incorrect crc Restarting download"));
    // The side file has to follow the new download; with the old CRC left in it, a later resume
    // would be refused.
    EXPECT_EQ(test::readFile(temp("p.zip.crc")), CheckSumToolkit::crcToString(archive.crc, -1));
}

TEST_F(ComponentUpdateProcessTest, AWrongResumedFileIsFetchedAgainFromTheSameLocation)
{
    const std::string content = test::randomBytes(40000, 4);
    const PatchArchive archive = publish("p.zip", {addElement("p.bin", content)}, {{"p.bin", content}});
    queue("1.0", "1.1", {at(archive, {server.url("/p.zip"), server.url("/unused.zip")})});
    std::string partial = test::readFile(sandbox / "www/p.zip").substr(0, 10000);
    // Changes one byte within the 10000 that are kept; XOR with a non-zero value cannot leave it
    // as it was. The side file still claims the right archive, so the damage shows only in the CRC
    // of the completed file.
    partial[500] ^= 0x55;
    sandbox.writeFile("game/_vantor/p.zip", partial);
    sandbox.writeFile("game/_vantor/p.zip.crc", CheckSumToolkit::crcToString(archive.crc, -1));

    EXPECT_EQ(run(), 0);
    // First the resume from 10000, then, after the CRC mismatch, the whole file from the same URL.
    // The mismatch is blamed on the bytes already on disk, not on the location, which is why the
    // second location sees no request.
    EXPECT_THAT(rangesAsked("/p.zip"), ElementsAre("bytes=10000-", ""));
    EXPECT_THAT(rangesAsked("/unused.zip"), IsEmpty());
    EXPECT_THAT(log.messages("WARN "), Contains("File must be suppressed and download sequence done again."));
    EXPECT_EQ(test::readFile(game / "p.bin"), content);
}

TEST_F(ComponentUpdateProcessTest, AFailingLocationIsLoggedAndTheNextOneUsed)
{
    const PatchArchive archive = publish("p.zip", {addElement("p.bin", "x")}, {{"p.bin", "x"}});
    // Nothing is published under /gone, so the first location fails and the second has to serve
    // the archive.
    queue("1.0", "1.1", {at(archive, {server.url("/gone/p.zip"), server.url("/p.zip")})});

    EXPECT_EQ(run(), 0);
    // The failure goes to the log only. Listeners hear of a location error only when no further
    // location is left.
    EXPECT_THAT(listener.errorKinds(), IsEmpty()) << "a report would end the update the next location serves";
    EXPECT_THAT(log.messages("ERROR"), Contains("Recuperation archive online en echec"));
    EXPECT_THAT(log.messages("WARN "), Contains("Archive location " + server.url("/gone/p.zip")
                                                + " failed, trying the next location " + server.url("/p.zip")));
    EXPECT_EQ(test::readFile(game / "p.bin"), "x");
}

TEST_F(ComponentUpdateProcessTest, OnlyTheLastOfTheFailingLocationsIsReported)
{
    const PatchArchive archive = publish("p.zip", {addElement("p.bin", "x")}, {{"p.bin", "x"}});
    // The query steers the fault server: corrupt_at damages the bytes sent, so the transfer
    // succeeds and the CRC check fails, while endless sends more than was announced, which counts
    // as a failed download.
    const std::string served = server.url("/p.zip"), missing = server.url("/gone/p.zip"),
                      corrupt = server.url("/p.zip?corrupt_at=30"),
                      endless = server.url("/p.zip?endless=1&throttle_bps=4000000");
    // The result is the code of the run, and errors holds the kinds the listener must receive, in
    // order and with no others.
    struct Case {
        const char* name;
        std::vector<std::string> locations;
        int result;
        std::vector<int32_t> errors;
    };
    // The same two failures appear in both orders to show that the last one decides: missing then
    // corrupt reports a bad CRC, corrupt then missing a download error. An archive with an empty
    // location list is a download error as well.
    const Case cases[] = {
        {"names no file, then served", {server.url("/dir/"), served}, 0, {}},
        {"corrupt, then served", {corrupt, served}, 0, {}},
        {"longer than announced, then served", {endless, served}, 0, {}},
        {"missing, then corrupt", {missing, corrupt}, 1, {ActionBadCRCError::KIND}},
        {"corrupt, then missing", {corrupt, missing}, 1, {DownloadUpdateError::KIND}},
        {"names no file, then longer than announced", {server.url("/dir/"), endless}, 1, {DownloadUpdateError::KIND}},
        {"no location at all", {}, 1, {DownloadUpdateError::KIND}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers would falsify the next case: an archive still in _vantor could be used without
        // a download, and an installed p.bin would make a failing case look applied.
        fs::remove_all(game / "_vantor");
        fs::remove(game / "p.bin");
        // A new component for each case, because a successful one has moved to 1.1 and a patch
        // from 1.0 would no longer fit it.
        Component tried(L"base", Version(L"1.0"));
        auto patch = std::make_shared<ComponentPatchDefinition>(L"base", Version(L"1.0"), Version(L"1.1"), 10);
        patch->addArchive(at(archive, c.locations));
        tried.registerPatch(patch);
        test::RecordingUpdateListener seen;
        EXPECT_EQ(runAlone(tried, seen), c.result);
        EXPECT_EQ(seen.errorKinds(), c.errors);
        // The file is there exactly when the run succeeded, so a corrupt download never reaches
        // the game.
        EXPECT_EQ(fs::exists(game / "p.bin"), c.result == 0);
    }
}

TEST_F(ComponentUpdateProcessTest, ACorruptFreshDownloadEndsTheRunWithABadCrcReport)
{
    const PatchArchive archive = publish("p.zip", {addElement("p.bin", "x")}, {{"p.bin", "x"}});
    // This is a fresh download at the only location. A whole file with a wrong CRC fails its
    // location, unlike a resumed one, which gets a second request to the same place.
    queue("1.0", "1.1", {at(archive, {server.url("/p.zip?corrupt_at=30")})});

    EXPECT_EQ(run(), 1);
    EXPECT_THAT(listener.errorKinds(), ElementsAre(ActionBadCRCError::KIND));
    EXPECT_THAT(log.messages("ERROR"), Contains("Downloaded file has invalid Crc."));
    EXPECT_THAT(log.messages("ERROR"), Contains("Error : patch archive not writable or wrong CRC. Patch aborted."));
    EXPECT_EQ(component.currentVersion(), Version(L"1.0"));
}

TEST_F(ComponentUpdateProcessTest, ManifestFailuresBecomeTheirUpdateErrors)
{
    // The errorLine is a prefix, since some of the log lines go on with a path or other details.
    // The files default to none, for manifests that need no content or whose content is left out
    // on purpose.
    struct Case {
        std::string name;
        std::vector<std::string> actions;
        int32_t kind;
        std::string errorLine;
        std::vector<test::ArchiveFile> files = {};
    };
    // A delta between two other files, and one that is no delta at all.
    const std::string installed = test::randomBytes(5000, 8), other = test::randomBytes(5000, 9);
    sandbox.writeFile("game/data.bin", installed);
    // The delta leads from one random content to another, neither of which is installed. With -n
    // xdelta3 leaves out its own checksum, so decoding against the wrong source does not complain
    // by itself and the manifest's CRC has to reveal it.
    const std::string foreignDelta = deltaBetween(other, other + "more", "-A -n -S none");
    // The CRC is that of the content the delta gives from its proper source, so a patch of the
    // installed data.bin cannot reach it.
    const std::string patchData = "<file action=\"patch\" nameFrom=\"d.vcdiff\" nameTo=\"data.bin\" crc=\""
        + test::crcText(other + "more") + "\"/>";
    // The action names are case sensitive: "Add" is unknown and makes the manifest as a whole
    // invalid, so its log line speaks of the archive and not of an action. The other cases fail
    // while an action is being carried out.
    const std::vector<Case> cases = {
        {"delta of another file", {patchData}, ActionBadCRCError::KIND,
         "Exception [ActionBadCRC] catchee durant l'execution de l'action : " + (game / "data.bin").string(),
         {{"d.vcdiff", foreignDelta}}},
        {"damaged delta", {patchData}, UpdaterRuntimeUpdateError::KIND,
         "Exception [ActionRuntime] catchee durant l'execution de l'action", {{"d.vcdiff", "no delta at all"}}},
        {"source missing from the archive", {addElement("absent.bin", "x")}, InvalidPatchUpdateError::KIND,
         "Exception [ActionManifestCorrupted] catchee durant l'execution de l'action"},
        {"moved file missing", {"<file action=\"move\" nameFrom=\"nothing\" nameTo=\"elsewhere\"/>"},
         MissingFileUpdateError::KIND, "Exception [ActionMissingFile] catchee durant l'execution de l'action : "},
        {"unknown action", {"<file action=\"Add\" nameFrom=\"a\" nameTo=\"a\" crc=\"0\"/>"},
         InvalidPatchUpdateError::KIND, "Unable to install archive : no valid manifest to use (looked for '"},
        {"name outside the game", {addElement("../outside.bin", "x")}, InvalidPatchUpdateError::KIND,
         "Exception [ActionManifestCorrupted] catchee durant l'execution de l'action"},
        {"symbolic link to nothing", {"<file action=\"symlink\" name=\"link\" target=\"nowhere\"/>"},
         SymlinkCreationUpdateError::KIND, "Exception [SymlinkCreation] catchee durant l'execution de l'action : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Component tried(L"base", Version(L"1.0"));
        // The name p.zip is reused, so publishing replaces what the server gave out for the case
        // before.
        const PatchArchive archive = publish("p.zip", c.actions, c.files);
        auto patch = std::make_shared<ComponentPatchDefinition>(L"base", Version(L"1.0"), Version(L"1.1"), 10);
        patch->addArchive(at(archive, {server.url("/p.zip")}));
        tried.registerPatch(patch);
        test::RecordingUpdateListener seen;
        ASSERT_EQ(runAlone(tried, seen), 1);
        // The result must be announced exactly once, even when the run fails halfway through a
        // manifest.
        EXPECT_THAT(seen.results(), ElementsAre(1));
        EXPECT_THAT(seen.errorKinds(), ElementsAre(c.kind));
        // Searching with rfind from position 0 matches only at the start of the line, so this is a
        // prefix test.
        bool logged = false;
        for (const std::string& line : log.messages("ERROR"))
            logged = logged || line.rfind(c.errorLine, 0) == 0;
        EXPECT_TRUE(logged) << c.errorLine;
        EXPECT_EQ(tried.currentVersion(), Version(L"1.0"));
        // Seen from the game directory, ../outside.bin would land here, directly in the sandbox.
        EXPECT_FALSE(fs::exists(sandbox / "outside.bin"));
        // The delta cases work on data.bin. After a failure it must still hold its installed
        // bytes, not a half-made result.
        EXPECT_EQ(test::readFile(game / "data.bin"), installed);
    }
}

TEST_F(ComponentUpdateProcessTest, AFileThatCannotBeReplacedIsReportedLocked)
{
    sandbox.writeFile("game/locked/a.bin", "old");
    const PatchArchive archive = publish("p.zip", {addElement("locked/a.bin", "new")}, {{"locked/a.bin", "new"}});
    queue("1.0", "1.1", {at(archive, {server.url("/p.zip")})});
    // Root removes files from read-only directories, but not immutable files.
    fs::permissions(game / "locked", fs::owner_read | fs::owner_exe);
    // Replacing a file needs write access to its directory, which the read-only mode takes away
    // from an ordinary user. For root the immutable attribute does the same work, where the file
    // system supports it.
    const std::string file = (game / "locked/a.bin").string();
    const bool immutable = geteuid() == 0 && std::system(("chattr +i '" + file + "' 2>/dev/null").c_str()) == 0;
    if (geteuid() == 0 && !immutable)
        GTEST_SKIP() << "no way to lock a file for root here";

    const int result = run();
    // Both locks are lifted before the result is checked, so that the sandbox can be emptied
    // whatever the outcome.
    if (immutable)
        std::system(("chattr -i '" + file + "'").c_str());
    fs::permissions(game / "locked", fs::owner_all);
    EXPECT_EQ(result, 1);
    EXPECT_THAT(listener.errorKinds(), ElementsAre(FileLockUpdateError::KIND));
    EXPECT_THAT(log.messages("ERROR"),
                Contains("Exception [ActionFileLocked] catchee durant l'execution de l'action : file " + file + " is locked"));
    EXPECT_EQ(test::readFile(game / "locked/a.bin"), "old");
}

TEST_F(ComponentUpdateProcessTest, ARegisteredComponentStopsTheRunAfterItsPatch)
{
    // The manifest only registers a component, so the archive holds no other file.
    const PatchArchive first = publish("r.zip", {"<file action=\"registerComponent\" name=\"extra\" version=\"1.1\"/>"}, {});
    const PatchArchive second = publish("s.zip", {addElement("s.bin", "s")}, {{"s.bin", "s"}});
    queue("1.0", "1.1", {at(first, {server.url("/r.zip")})});
    queue("1.1", "1.2", {at(second, {server.url("/s.zip")})});

    // The patch that registers a component is completed, hence version 1.1, but the run then stops
    // with 2 and leaves the second patch at the head of the queue for a new start.
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(component.currentVersion(), Version(L"1.1"));
    ASSERT_EQ(component.queue().size(), 1u);
    EXPECT_EQ(component.queue().front()->toVersion(), Version(L"1.2"));
    EXPECT_FALSE(fs::exists(game / "s.bin"));
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(UpdateManager::getInstance()->component(L"extra"), nullptr);
    EXPECT_EQ(UpdateManager::getInstance()->component(L"extra")->currentVersion(), Version(L"1.1"));
    EXPECT_THAT(log.messages("INFO "), Contains("Archive installed but update reset needed"));
}

// The installer reaches out only through the process: a registration goes to
// the registry the run was given, a restart request to the listeners.
TEST_F(ComponentUpdateProcessTest, AnArchivesRestartRequestReachesTheListeners)
{
    // The restart request comes first in the manifest, so s.bin can appear only if the actions
    // after it are still carried out.
    const PatchArchive archive = publish("r.zip", {"<file action=\"restart_system\"/>", addElement("s.bin", "s")},
                                         {{"s.bin", "s"}});
    queue("1.0", "1.1", {at(archive, {server.url("/r.zip")})});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(listener.restartRequests(), 1);
    EXPECT_EQ(test::readFile(game / "s.bin"), "s") << "the installation goes on";
}

TEST_F(ComponentUpdateProcessTest, APatchWithoutArchivesIsAppliedAtOnce)
{
    // No archive at all counts as nothing to do and succeeds, with a warning. An archive without
    // locations is different: that is a download error.
    queue("1.0", "1.1", {});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(component.currentVersion(), Version(L"1.1"));
    EXPECT_THAT(server.requests(), IsEmpty());
    EXPECT_THAT(log.messages("WARN "), Contains("Aucune archive a installer pour ce patch"));
}

TEST_F(ComponentUpdateProcessTest, InterruptingADownloadEndsTheRunAndKeepsThePartialFile)
{
    // 400000 incompressible bytes at the throttled rate take several seconds, which leaves time to
    // interrupt in the middle of the transfer.
    const std::string content = test::randomBytes(400000, 5);
    const PatchArchive archive = publish("slow.zip", {addElement("slow.bin", content)}, {{"slow.bin", content}});
    queue("1.0", "1.1", {at(archive, {server.url("/slow.zip?throttle_bps=100000"), server.url("/slow.zip")})});
    // Started by hand, because run() would wait for the end.
    component.updateProcess().addListener(&listener);
    component.updateProcess().start({});
    // Interrupting before the first byte has arrived would leave nothing to resume, so the test
    // waits for a file that is not empty.
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(temp("slow.zip")) && fs::file_size(temp("slow.zip")) > 0; },
                              std::chrono::seconds(10)));

    component.updateProcess().interrupt();
    EXPECT_TRUE(component.updateProcess().timedJoin(2000));
    EXPECT_FALSE(component.updateProcess().isRunning());
    // An interrupted run reports no result at all, neither success nor failure.
    EXPECT_THAT(listener.results(), IsEmpty());
    EXPECT_THAT(log.messages("INFO "), Contains("ComponentUpdateProcess interrupted by user for component base !!!!"));
    EXPECT_EQ(rangesAsked("/slow.zip").size(), 1u) << "the second location is not tried after a stop";
    EXPECT_TRUE(fs::exists(temp("slow.zip.crc")));
    // Measured after the join: while the download runs the file can still grow, and the range
    // expected below has to match it exactly.
    const uint64_t kept = fs::file_size(temp("slow.zip"));

    // The next run goes on from there.
    events.clear();
    // run() adds the listener again, so the earlier registration is taken away first.
    component.updateProcess().removeListener(&listener);
    listener.clear();
    EXPECT_EQ(run(), 0);
    // With 37000 bytes kept, for example, the new request has to ask for "bytes=37000-".
    EXPECT_THAT(rangesAsked("/slow.zip").back(), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(test::readFile(game / "slow.bin"), content);
}

// ------------------------------------------------------------ links moved out

std::string symlinkElement(const std::string& name, const std::string& target)
{
    // The target becomes the text of the link and is resolved from the directory holding it: p/q/X
    // with ../../canary leads to canary inside the game.
    return "<file action=\"symlink\" name=\"" + name + "\" target=\"" + target + "\"/>";
}

// Both names are relative to the game directory. Moving a relative link keeps its text, so its
// destination changes with the directory it ends up in.
std::string moveElement(const std::string& from, const std::string& to)
{
    return "<file action=\"move\" nameFrom=\"" + from + "\" nameTo=\"" + to + "\"/>";
}

// A manifest makes a link that leads inside the game where it is made, then
// gets it to a place where the same text leads out of it: the extraction
// directory of the next archive. Beside the game lies a canary directory that
// must stay as it was, byte for byte, while the update reports the manifest.
TEST_F(ComponentUpdateProcessTest, LinksThatWouldLeadOutOfTheGameAreRefusedWhereverTheyEndUp)
{
    struct Case {
        std::string name;
        std::vector<std::string> actions;
        std::string refusal;
    };
    // "canary" inside the game gives the links a target to be made towards.
    const std::string inside = addElement("canary/keep.txt", "kept");
    // In _vantor/b the text ../../canary leads beside the game instead of into it. The cases get
    // there by creating the link through the linked directory p/s, by a move, by an add from the
    // first archive's extraction directory _vantor/a, and by leaving _vantor/b pointing to c/L2,
    // which is then replaced with a link that leads out.
    const std::vector<Case> cases = {
        {"link made through a linked directory",
         {inside, symlinkElement("p/s", "../_vantor"), symlinkElement("p/s/b", "../../canary")},
         "Symlink target ../../canary leads outside "},
        {"link then move", {inside, symlinkElement("p/q/X", "../../canary"), moveElement("p/q/X", "_vantor/b")},
         "Symbolic link "},
        {"link then add",
         {inside, symlinkElement("_vantor/a/L", "../../canary"),
          "<file action=\"add\" nameFrom=\"L\" nameTo=\"_vantor/b\" crc=\"0\"/>"},
         "Symbolic link "},
        {"link to a link replaced",
         {inside, symlinkElement("c/L2", "../canary"), symlinkElement("_vantor/b", "../c/L2"),
          symlinkElement("p/q/L3", "../../canary"), moveElement("p/q/L3", "c/L2")},
         "Symbolic link "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the vector is the case's index, so the roots are case-0
        // to case-3 and no case sees the links of another.
        const fs::path root = sandbox / ("case-" + std::to_string(&c - cases.data()));
        sandbox.writeFile(root.filename() / "canary/victim.txt", "the canary");
        fs::create_directories(root / "game");
        // Taken before the run, to be compared with the state after it.
        const auto before = test::treeSnapshot(root / "canary");
        // The process uses paths relative to the current directory, as ./_vantor in its log lines
        // shows, so each case has to run from its own game directory. The previous directory comes
        // back when the scope ends.
        test::ScopedCurrentDirectory inCase(root / "game");

        Component tried(L"base", Version(L"1.0"));
        const PatchArchive hostile = publish("a.zip", c.actions, {{"canary/keep.txt", "kept"}});
        const PatchArchive next = publish("b.zip", {addElement("b.txt", "next")}, {{"b.txt", "next"}});
        // Both patches are queued before the start. If the first were accepted, extracting b.zip
        // into _vantor/b would write through the link into the canary directory.
        for (const auto& [from, to, archive, url] :
             {std::tuple{L"1.0", L"1.1", hostile, "/a.zip"}, std::tuple{L"1.1", L"1.2", next, "/b.zip"}}) {
            auto patch = std::make_shared<ComponentPatchDefinition>(L"base", Version(from), Version(to), 10);
            patch->addArchive(at(archive, {server.url(url)}));
            ASSERT_TRUE(tried.registerPatch(patch));
        }
        test::RecordingUpdateListener seen;
        tried.updateProcess().addListener(&seen);
        tried.updateProcess().start({});
        ASSERT_TRUE(test::waitFor([&] { return !tried.updateProcess().isRunning(); }, std::chrono::seconds(20)));

        // Checked before the reports, since keeping the outside directory untouched matters more
        // than how the refusal is worded.
        EXPECT_EQ(test::treeSnapshot(root / "canary"), before);
        EXPECT_THAT(seen.results(), ElementsAre(1));
        EXPECT_THAT(seen.errorKinds(), ElementsAre(InvalidPatchUpdateError::KIND));
        // The refused manifest must not count as applied, although some of its actions may already
        // have been carried out.
        EXPECT_EQ(tried.currentVersion(), Version(L"1.0"));
        bool named = false;
        for (const std::string& line : log.messages("ERROR"))
            named = named || line.rfind(c.refusal, 0) == 0;
        EXPECT_TRUE(named) << c.refusal;
    }
}

// ------------------------------------------------------------ update manager

class UpdateManagerRunTest : public ComponentUpdateProcessTest {
protected:
    UpdateManager& manager() { return *UpdateManager::getInstance(); }
    // Gives the manager's own base component. The fixture's member of the same name is a separate
    // object and stays idle in these tests.
    Component& managed()
    {
        manager().addComponent(L"base", Version(L"1.0"));
        return *manager().component(L"base");
    }
};

TEST_F(UpdateManagerRunTest, SavesTheVersionAfterEachPatchEvenWithoutListener)
{
    const PatchArchive archive = publish("p.zip", {addElement("p.bin", "x")}, {{"p.bin", "x"}});
    Component& base = managed();
    auto patch = std::make_shared<ComponentPatchDefinition>(L"base", Version(L"1.0"), Version(L"1.1"), 10);
    patch->addArchive(at(archive, {server.url("/p.zip")}));
    base.registerPatch(patch);

    // The 0 says only that the update was started. The work goes on in the background, so the
    // saved file is read after the wait.
    EXPECT_EQ(manager().updateComponent(L"base", nullptr), 0);
    ASSERT_TRUE(test::waitFor([&] { return !manager().anyUpdateRunning(); }, std::chrono::seconds(20)));
    // Read back from disk, because the version in memory would not show that it was saved.
    std::list<Component> saved;
    ComponentsConfigFileReaderWriter::loadComponents(saved);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().currentVersion(), Version(L"1.1"));
}

TEST_F(UpdateManagerRunTest, RefusesToStartWithoutTheDiskSpaceItNeeds)
{
    Component& base = managed();
    // The last argument is the space the patch asks for: 2 to the power of 60 bytes, about a
    // billion gigabytes, more than a disk can offer. No archive is needed, as the refusal comes
    // before any work.
    base.registerPatch(std::make_shared<ComponentPatchDefinition>(L"base", Version(L"1.0"), Version(L"1.1"),
                                                                  uint64_t(1) << 60));
    EXPECT_EQ(manager().updateComponent(L"base", &listener), 2);
    EXPECT_THAT(listener.errorKinds(), ElementsAre(DiskSpaceUpdateError::KIND));
    EXPECT_FALSE(manager().anyUpdateRunning());
}

TEST_F(UpdateManagerRunTest, StartsOnceAndStopsWhatRuns)
{
    // Slow enough that the update is still running for the later calls.
    const std::string content = test::randomBytes(400000, 6);
    const PatchArchive archive = publish("slow.zip", {addElement("slow.bin", content)}, {{"slow.bin", content}});
    Component& base = managed();
    auto patch = std::make_shared<ComponentPatchDefinition>(L"base", Version(L"1.0"), Version(L"1.1"), 10);
    patch->addArchive(at(archive, {server.url("/slow.zip?throttle_bps=50000")}));
    base.registerPatch(patch);

    // The three codes of a start request: 2 when it is refused, 0 when an update was started, and
    // 1 when one was already running, in which case the new listener joins it.
    EXPECT_EQ(manager().updateComponent(L"unknown", &listener), 2);
    EXPECT_EQ(manager().updateFirstAvailableComponent(&listener), 0);
    test::RecordingUpdateListener second;
    EXPECT_EQ(manager().updateComponent(L"base", &second), 1);
    EXPECT_TRUE(manager().anyUpdateRunning());
    ASSERT_TRUE(second.waitFor(test::RecordingUpdateListener::kComponentProgress, 3, std::chrono::seconds(10)))
        << "a listener added to a running update hears from it";

    // Nothing waits between this call and the next check, so stop() must have ended the run before
    // it returns. The local listener second depends on that too, since it is destroyed when the
    // test ends.
    EXPECT_TRUE(manager().stop());
    EXPECT_FALSE(manager().anyUpdateRunning());
    EXPECT_THAT(log.messages("INFO "), Contains("Update process for component 'base' interrupted."));
    EXPECT_THAT(log.messages("ERROR"), Contains("Unable to update component unknown : it doesn't exist"));
}

} // namespace
