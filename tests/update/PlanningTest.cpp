/*
 * Drives the planning pass of the update manager without a network: a scripted downloader serves
 * definitions files by URL and records each request. Planning starts at the lowest installed
 * version, reads the file for that version, moves the components along their patches and goes on
 * with the file for the next version. The tests compare the result code, the exact order of
 * requests and the version each component would reach. The manager is a singleton, so the table
 * test resets it for each row, and the downloader has to be set before planning starts.
 */
#include "update/UpdateManager.h"

#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "support/DefinitionsXml.h"
#include "support/LogCapture.h"
#include "support/ScriptedDownloads.h"
#include "support/TestSandbox.h"
#include "support/UpdateManagerSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <map>
#include <optional>

namespace fs = boost::filesystem;
using namespace Vantor;
using test::definitions;
using test::ListedComponent;

namespace {

const std::wstring kServer = L"http://updates.test/updater";
const std::wstring kDeprecated = kServer + L"/deprecated_versions.txt";
const std::wstring kFilters = kServer + L"/reset_filters.txt";

// The kelto2 in the file name has to agree with GAME_INTERNAL_NAME in SetUp, or the scripted URLs
// would not be the ones requested.
std::wstring definitionsAt(const std::string& version)
{
    return kServer + L"/kelto2_" + utf8ToWide(version) + L".xml";
}

// The planning pass against scripted definitions files: which files it
// walks through, and where it leaves the components.
class PlanningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VantorConfiguration& configuration = *VantorConfiguration::getInstance();
        configuration.setProperty(L"GAME_INTERNAL_NAME", L"kelto2");
        configuration.setProperty(L"UPDATE_LISTOFDEPRECATED_URL", kDeprecated);
        configuration.setProperty(L"UPDATE_RESETFILTER_URL", kFilters);
    }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path game = sandbox / "game";
    // Built from game, which is built from sandbox, so these members depend on their order of
    // declaration.
    test::UpdateManagerSandbox updates{game, {.updateUrl = wideToUtf8(kServer)}};
};

// base needs two patches to reach 1.1 and music one, so a fresh install has to bring chains of
// different length to the same version.
const std::vector<ListedComponent> kGame11 = {
    {"base", {{"empty", "1.0"}, {"1.0", "1.1"}}},
    {"music", {{"empty", "1.1"}}},
};

TEST_F(PlanningTest, WalksTheDefinitionsFilesFromTheLowestVersion)
{
    // A row describes one pass from start to end. A version missing from published, or an empty
    // deprecated, is simply not scripted. In the deprecated row the file for 0.9 is missing, the
    // range 0.5-0.9 covers that version, the filters are requested and planning restarts at 0.0;
    // the filters are not scripted there, yet the result is still LOADING_OK. With 0.1 as the one
    // deprecated version, the same gap ends as a download error.
    const struct Case {
        const char* name;
        std::string installed; // the components file, when there is one
        std::map<std::string, std::string> published;
        std::optional<std::string> deprecated;
        PatchDefinitionsLoadingResult result;
        std::vector<std::wstring> requested;
        // An empty map means that the manager holds no component at all, as when a newer updater
        // is found first. It differs from a component left at 0.0, as in the cycling row.
        std::map<std::string, std::string> planned; // potential versions afterwards
    } cases[] = {
        {"a fresh install queues every patch from the empty version", "",
         {{"0.0", definitions("1.1", kGame11)}, {"1.1", definitions("1.1", kGame11)}}, std::nullopt, LOADING_OK,
         {definitionsAt("0.0"), definitionsAt("1.1")}, {{"base", "1.1"}, {"music", "1.1"}}},
        {"a chain runs through one file per version",
         R"(<components><component name="base" version="1.0"/></components>)",
         {{"1.0", definitions("1.1", {{"base", {{"1.0", "1.1"}}}})},
          {"1.1", definitions("1.2", {{"base", {{"1.1", "1.2"}}}})},
          {"1.2", definitions("1.2", {{"base", {}}})}},
         std::nullopt, LOADING_OK, {definitionsAt("1.0"), definitionsAt("1.1"), definitionsAt("1.2")},
         {{"base", "1.2"}}},
        {"components at different versions meet at the target",
         R"(<components><component name="base" version="1.0"/><component name="music" version="1.2"/></components>)",
         {{"1.0", definitions("1.2", {{"base", {{"1.0", "1.1"}, {"1.1", "1.2"}}}, {"music", {}}})},
          {"1.2", definitions("1.2", {{"base", {}}, {"music", {}}})}},
         std::nullopt, LOADING_OK, {definitionsAt("1.0"), definitionsAt("1.2")}, {{"base", "1.2"}, {"music", "1.2"}}},
        {"a component appearing is planned from the empty version",
         R"(<components><component name="base" version="1.0"/></components>)",
         {{"1.0", definitions("1.1", {{"base", {{"1.0", "1.1"}}}, {"music", {{"empty", "1.1"}}}})},
          {"1.1", definitions("1.1", {{"base", {}}, {"music", {}}})}},
         std::nullopt, LOADING_OK, {definitionsAt("1.0"), definitionsAt("1.1")}, {{"base", "1.1"}, {"music", "1.1"}}},
        {"a pass that never leaves the empty version cycles", "", {{"0.0", definitions("1.0", {{"base", {}}})}},
         std::nullopt, LOADING_INCONSISTENT, {definitionsAt("0.0")}, {{"base", "0.0"}}},
        {"a deprecated version resets and plans again from empty",
         R"(<components><component name="base" version="0.9"/></components>)",
         {{"0.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}})},
          {"1.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}})}},
         "0.1,0.5-0.9\n", LOADING_OK,
         {definitionsAt("0.9"), kDeprecated, kFilters, definitionsAt("0.0"), definitionsAt("1.0")}, {{"base", "1.0"}}},
        {"a missing version that is not deprecated is a download error",
         R"(<components><component name="base" version="0.9"/></components>)", {}, "0.1\n", LOADING_DOWNLOAD_ERROR,
         {definitionsAt("0.9"), kDeprecated}, {{"base", "0.9"}}},
        {"nothing published for a fresh install", "", {}, std::nullopt, LOADING_NOTHING_PUBLISHED,
         {definitionsAt("0.0"), kDeprecated}, {}},
        {"an unreadable definitions file", "", {{"0.0", "<update><broken"}}, std::nullopt, LOADING_PARSE_ERROR,
         {definitionsAt("0.0")}, {}},
        {"a newer updater comes before any component", "",
         {{"0.0", definitions("1.0", {{"base", {{"empty", "1.0"}}}}, "2.14")}}, std::nullopt, LOADING_OK,
         {definitionsAt("0.0")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sandbox outlives the row, so a components file from the previous one would turn a
        // fresh install into an update.
        fs::remove(game / "vantorComponents.xml");
        if (!c.installed.empty())
            sandbox.writeFile("game/vantorComponents.xml", c.installed);
        auto script = std::make_shared<test::ScriptedDownloads>();
        for (const auto& [version, xml] : c.published)
            script->serve(definitionsAt(version), xml);
        if (c.deprecated)
            script->serve(kDeprecated, *c.deprecated);
        // The reset drops the components and queues of the previous row. The manager is fetched
        // again afterwards because a reference taken earlier would belong to the old instance, and
        // the new one still needs its downloader.
        UpdateManager::resetInstance();
        UpdateManager& manager = updates.manager();
        manager.setDownloaderFactory(script);

        EXPECT_EQ(manager.computePatches(), c.result);

        // Order and repetition count here: the cycling row expects the file for 0.0 once, so the
        // pass has to notice that it made no progress before asking again.
        EXPECT_EQ(script->requestedUrls(), c.requested);
        std::map<std::string, std::string> planned;
        // The potential version is the one a component would have once its queue is installed;
        // nothing is installed in this test.
        for (const auto& [name, component] : manager.components())
            planned[wideToUtf8(name)] = wideToUtf8(component.potentialVersion().toString());
        EXPECT_EQ(planned, c.planned);
    }
}

// Each component's queue holds the patches that lead it to the target, and
// only those the forced maximum allows.
TEST_F(PlanningTest, QueuesStopAtTheForcedMaximum)
{
    auto script = std::make_shared<test::ScriptedDownloads>();
    const std::vector<ListedComponent> listed = {{"base", {{"empty", "1.0"}, {"1.0", "1.1"}, {"1.1", "1.2"}}}};
    script->serve(definitionsAt("0.0"), definitions("1.2", listed));
    // No file is scripted for 1.2: with the maximum at 1.1 the pass should end on the file for
    // 1.1.
    script->serve(definitionsAt("1.1"), definitions("1.2", listed));
    UpdateManager& manager = updates.manager();
    manager.setDownloaderFactory(script);
    // The limit has to be in place before computePatches, which fills the queues.
    manager.setForcedMaxVersion(Version(L"1.1"));

    EXPECT_EQ(manager.computePatches(), LOADING_OK);
    // The definitions name 1.2 as the game version, but the forced maximum lowers the target to
    // 1.1.
    EXPECT_EQ(manager.targetVersion(), Version(L"1.1"));
    // The two patches are empty to 1.0 and 1.0 to 1.1; the third, from 1.1 to 1.2, is logged as
    // bypassed.
    EXPECT_EQ(manager.component(L"base")->queue().size(), 2u);
    EXPECT_THAT(log.messages("INFO "),
                ::testing::Contains("Bypassing patch base (1.1 -> 1.2) : limited by forced version : 1.1"));
}

} // namespace
