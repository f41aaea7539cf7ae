/*
 * Drives the planning pass of UpdateManager against an nginx server that serves definition files
 * from the sandbox. A test states what is installed with installed() and what is on offer with
 * publish(), runs the planning, and then looks at the result code, the components' versions and
 * queues, and the log. Definitions are published under the version that planning starts from and,
 * where it gets further, under the one it arrives at. The manager is a singleton, so a test that
 * needs a second fresh start has to reset it itself.
 */
#include "update/UpdateManager.h"

#include "core/TextConversion.h"
#include "net/NetTestFixture.h"
#include "support/DefinitionsXml.h"
#include "support/LogCapture.h"
#include "support/NginxServer.h"
#include "support/TestSandbox.h"
#include "support/UpdateManagerSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <curl/curl.h>
#include <gmock/gmock.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::Contains;

namespace {

using test::definitions;
using test::ListedComponent;

class UpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(sandbox / "www" / "updater"); }

    void publish(const std::string& version, const std::string& content)
    {
        // The file gets the name the manager asks for when it plans from that version: publishing
        // for 1.1 serves kelto2_1.1.xml.
        sandbox.writeFile("www/updater/kelto2_" + version + ".xml", content);
    }
    // Writes the record of installed components that planning starts from. A test that leaves it
    // out plans a fresh installation, which begins at 0.0.
    void installed(const std::string& content) { sandbox.writeFile("game/vantorComponents.xml", content); }
    UpdateManager& manager() { return *UpdateManager::getInstance(); }
    // Gives the version a component would have once its planned patches are applied, not the one
    // it has now. An unknown component yields missing, so a failed expectation shows a readable
    // text instead of a null access.
    std::string versionOf(const std::string& name)
    {
        Component* component = manager().component(utf8ToWide(name));
        return component ? wideToUtf8(component->potentialVersion().toString()) : "missing";
    }

    // Members are built in this order: updates needs the address of nginx, and the log, game and
    // nginx need the sandbox. Destruction runs the other way round, so the server is still there
    // while updates is taken down.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path game = sandbox / "game";
    test::NginxServer nginx{sandbox / "www"};
    test::UpdateManagerSandbox updates{game, {.updateUrl = nginx.url("/updater/")}};
};

const std::vector<ListedComponent> kGame11 = {
    {"base", {{"empty", "1.0"}, {"1.0", "1.1"}}},
    {"music", {{"empty", "1.1"}}},
};

TEST_F(UpdateManagerTest, FreshInstallPlansFromTheEmptyVersion)
{
    // A patch from empty starts at version 0.0, which is also the version in the name of the first
    // file requested.
    publish("0.0", definitions("1.1", kGame11));
    publish("1.1", definitions("1.1", kGame11));
    EXPECT_EQ(manager().computePatches(), LOADING_OK);
    EXPECT_EQ(manager().targetVersion(), Version(L"1.1"));
    EXPECT_EQ(versionOf("base"), "1.1");
    EXPECT_EQ(versionOf("music"), "1.1");
    EXPECT_EQ(manager().component(L"base")->queue().size(), 2u);
    EXPECT_EQ(manager().countComponentsNeedingUpdate(), 2);
    EXPECT_THAT(log.messages("INFO "), Contains("Registering new component : base"));
    EXPECT_TRUE(fs::exists(game / "vantorComponents.xml"));
}

TEST_F(UpdateManagerTest, ComponentsAtDifferentVersionsMeetAtTheTarget)
{
    installed("<components><component name=\"base\" version=\"1.0\"/><component name=\"music\" version=\"1.1\"/>"
              "</components>");
    publish("1.0", definitions("1.1", kGame11));
    publish("1.1", definitions("1.1", kGame11));
    EXPECT_EQ(manager().computePatches(), LOADING_OK);
    // base still needs the patch from 1.0 to 1.1. music is at the target already, so its queue
    // stays empty and it is not counted as needing an update.
    EXPECT_EQ(manager().component(L"base")->queue().size(), 1u);
    EXPECT_EQ(manager().component(L"music")->queue().size(), 0u);
    EXPECT_EQ(manager().countComponentsNeedingUpdate(), 1);
}

TEST_F(UpdateManagerTest, ForcedMaximumBypassesLaterPatches)
{
    publish("0.0", definitions("1.1", {{"base", {{"empty", "1.0"}, {"1.0", "1.1"}}}}));
    publish("1.0", definitions("1.1", {{"base", {{"empty", "1.0"}, {"1.0", "1.1"}}}}));
    // Has to be set before planning, because the limit decides which patches are queued. The patch
    // to 1.1 is skipped and the target drops to 1.0, so the second file published is the one for
    // 1.0.
    manager().setForcedMaxVersion(Version(L"1.0"));
    EXPECT_EQ(manager().computePatches(), LOADING_OK);
    EXPECT_EQ(manager().targetVersion(), Version(L"1.0"));
    EXPECT_EQ(versionOf("base"), "1.0");
    EXPECT_THAT(log.messages("INFO "),
                Contains("Bypassing patch base (1.0 -> 1.1) : limited by forced version : 1.0"));
}

TEST_F(UpdateManagerTest, MissingDefinitionsWithoutDeprecationIsADownloadError)
{
    installed("<components><component name=\"base\" version=\"0.9\"/></components>");
    // The server has neither definitions for 0.9 nor a list of deprecated versions, so the 404
    // stays an error and the installed version must survive it.
    EXPECT_EQ(manager().computePatches(), LOADING_DOWNLOAD_ERROR);
    EXPECT_EQ(manager().lastDefinitionsDownload().httpCode, 404);
    EXPECT_EQ(versionOf("base"), "0.9") << "no reset";
}

TEST_F(UpdateManagerTest, MissingDefinitionsForAnInstallationFromNothingAreNothingPublished)
{
    // The same 404 gets a result of its own when nothing is installed, so a caller can tell an
    // unpublished game from a failed download.
    EXPECT_EQ(manager().computePatches(), LOADING_NOTHING_PUBLISHED);
    EXPECT_EQ(manager().lastDefinitionsDownload().httpCode, 404);
}

TEST_F(UpdateManagerTest, DeprecatedVersionResetsAndPlansAgainFromEmpty)
{
    installed("<components><component name=\"base\" version=\"0.9\"/></components>");
    // The range 0.5-0.9 includes its upper end, which is the installed version. The reset then
    // sends planning back to 0.0, and that is why definitions for 0.0 are published.
    sandbox.writeFile("www/updater/deprecated_versions.txt", "0.1,0.5-0.9\n");
    publish("0.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}}));
    publish("1.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}}));
    EXPECT_EQ(manager().computePatches(), LOADING_OK);
    EXPECT_EQ(versionOf("base"), "1.0");
    // The reset sets the current version to 0.0, while versionOf() above already reports the
    // planned 1.0.
    EXPECT_EQ(wideToUtf8(manager().component(L"base")->currentVersion().toString()), "0.0");
    EXPECT_THAT(log.messages("INFO "), Contains("Version 0.9 is deprecated"));
    // Without filters the cleaning of files is given up with a warning, yet the planning still
    // ends in LOADING_OK.
    EXPECT_THAT(log.messages("WARN "), Contains("No filters - abort cleaning"));
}

TEST_F(UpdateManagerTest, NewerUpdaterIsTakenUnlessRefusedOrBypassed)
{
    // The last argument is the updater version on offer. The running updater is 2.13.2636, so 2.14
    // counts as newer.
    publish("0.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}}, "2.14"));
    publish("1.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}}, "2.14"));
    EXPECT_EQ(manager().computePatches(), LOADING_OK);
    EXPECT_TRUE(manager().updaterUpdateNeeded());
    EXPECT_EQ(manager().updaterExpectedVersion(), Version(L"2.14"));
    EXPECT_TRUE(manager().components().empty()) << "the updater comes first";

    // A new manager for each part keeps the decision reached in the previous one from being
    // carried over.
    UpdateManager::resetInstance();
    sandbox.writeFile("game/updater-noop", "");
    EXPECT_EQ(manager().computePatches(), LOADING_OK);
    EXPECT_FALSE(manager().updaterUpdateNeeded());
    EXPECT_THAT(log.messages("INFO "), Contains("Bypass file 'updater-noop' present. Updater won't be updated."));

    UpdateManager::resetInstance();
    // The bypass file has to go first, otherwise it could be the cause of the refusal. Now only
    // the donttake ending of the version can turn the update down, since its number is still the
    // newer one.
    fs::remove(game / "updater-noop");
    publish("0.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}}, "2.14donttake"));
    publish("1.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}}, "2.14donttake"));
    EXPECT_EQ(manager().computePatches(), LOADING_OK);
    EXPECT_FALSE(manager().updaterUpdateNeeded());
}

TEST_F(UpdateManagerTest, ComponentsEndingAtDifferentVersionsAreInconsistent)
{
    // base would end at 1.1 and music at 1.0, with no patch to close the gap. Definitions for 1.0,
    // the lower of the two, are published so that the run fails on consistency and not on a
    // missing download.
    const std::vector<ListedComponent> uneven = {{"base", {{"empty", "1.1"}}}, {"music", {{"empty", "1.0"}}}};
    publish("0.0", definitions("1.1", uneven));
    publish("1.0", definitions("1.1", uneven));
    EXPECT_EQ(manager().computePatches(), LOADING_INCONSISTENT);
    EXPECT_THAT(log.messages("ERROR"),
                Contains("PotentialVersions consistency check failed. Component 'music' would have version '1.0', "
                         "expected version is '1.1'"));
}

TEST_F(UpdateManagerTest, PlanningThatNeverLeavesTheEmptyVersionCycles)
{
    // base is listed without any patch, so a pass that starts at 0.0 also ends there. Without the
    // check for this, planning would load the same definitions over and over.
    publish("0.0", definitions("1.0", {{"base", {}}}));
    EXPECT_EQ(manager().computePatches(), LOADING_INCONSISTENT);
    EXPECT_THAT(log.messages("ERROR"), Contains("PBM : we're cycling on the same version : 0.0"));
}

TEST_F(UpdateManagerTest, OptionalComponentsFollowTheirLanguageCondition)
{
    // The third value marks a component as optional and the fourth is its condition. hd_pack is
    // optional without a condition, so it stays inactive until it is activated by name.
    const std::vector<ListedComponent> listed = {{"base", {{"empty", "1.0"}}},
                                                 {"voices_en", {{"empty", "1.0"}}, true, "lang='en'"},
                                                 {"voices_fr", {{"empty", "1.0"}}, true, "lang='fr'"},
                                                 {"hd_pack", {{"empty", "1.0"}}, true, ""}};
    publish("0.0", definitions("1.0", listed));
    publish("1.0", definitions("1.0", listed));
    EXPECT_EQ(manager().computePatches(), LOADING_OK);
    EXPECT_TRUE(manager().component(L"base")->isActive());
    EXPECT_TRUE(manager().component(L"voices_en")->isActive()) << "offered in the player's language (English)";
    EXPECT_FALSE(manager().component(L"voices_fr")->isActive());
    EXPECT_FALSE(manager().component(L"hd_pack")->isActive());
    EXPECT_EQ(manager().countActiveComponents(), 2);

    EXPECT_TRUE(manager().activateComponent(L"hd_pack"));
    EXPECT_THAT(log.messages("INFO "), Contains("Activation du composant hd_pack"));
    EXPECT_FALSE(manager().activateComponent(L"unknown"));
}

TEST_F(UpdateManagerTest, OlderUpdaterOnTheServerIsKept)
{
    publish("0.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}}, "2.12"));
    publish("1.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}}, "2.12"));
    EXPECT_EQ(manager().computePatches(), LOADING_OK);
    // 2.12 is below the running version, so the updater is not exchanged. The mismatch is logged
    // as an error, but planning for the game still succeeds.
    EXPECT_FALSE(manager().updaterUpdateNeeded());
    EXPECT_THAT(log.messages("ERROR"),
                Contains("Current vantor version is 2.13.2636. Expected version : 2.12. Keeping current."));
}

TEST_F(UpdateManagerTest, PlanningRunsOnItsOwnThread)
{
    publish("0.0", definitions("1.1", kGame11));
    publish("1.1", definitions("1.1", kGame11));
    // The value -1 marks that the callback has not come yet; the wait below ends once it is
    // replaced.
    std::atomic<int> result{-1};
    std::atomic<bool> otherThread{false};
    const auto caller = std::this_thread::get_id();
    manager().startLoadingPatchDefinitions([&](PatchDefinitionsLoadingResult r) {
        // Stored before result, because the waiting thread goes on as soon as result changes. In
        // the other order it could read otherThread too early.
        otherThread = std::this_thread::get_id() != caller;
        result = r;
    });
    ASSERT_TRUE(test::waitFor([&result] { return result != -1; }, std::chrono::seconds(10)));
    EXPECT_EQ(result, LOADING_OK);
    EXPECT_TRUE(otherThread);
}

} // namespace
