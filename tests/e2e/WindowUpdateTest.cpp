// The program as a player on a desktop meets it: `Vantor` without -console,
// on a private X server, installing the published sample game from nginx in
// its skinned window; the play button is clicked for real. Screenshots of
// each state are kept as artifacts and checked by pixel probes.
#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/TestSandbox.h"
#include "support/wx/TrayHost.h"
#include "support/wx/WxTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <wx/uiaction.h>

#include <gmock/gmock.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::HasSubstr;

namespace {

constexpr auto kRunTime = std::chrono::seconds(120);
const char* const kUpdaterPath = "/games/kelto2/updater/1.2/";

// Where the window lands: centred on the X server's 1024 x 768 screen, which
// has no window manager to move it.
const wxRect kWindow((1024 - 566) / 2, (768 - 409) / 2, 566, 409);
// The play button's middle, in the window.
const wxPoint kPlay(460 + 44, 160 + 42);
// The title buttons' middles, in the window.
const wxPoint kMinimise(513 + 10, 8 + 9);
const wxPoint kClose(537 + 10, 8 + 9);
const wxPoint kBugReport(488 + 9, 8 + 9);
// A point inside the window that is never black once it is painted.
const wxPoint kPainted(283, 200);

class WindowUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(game);
        fs::copy_file(VANTOR_UNDER_TEST_PATH, game / "Vantor");
        fs::permissions(game / "Vantor", fs::owner_all);
    }

    static void runTool(const fs::path& program, const std::vector<std::string>& arguments)
    {
        test::ChildProcess tool(program, arguments, {});
        std::string output;
        while (const auto line = tool.readLine(kRunTime))
            output += *line + "\n";
        ASSERT_EQ(tool.wait(kRunTime), 0) << program.filename() << " failed:\n" << output;
    }

    void publish(const std::string& base)
    {
        runTool(VANTOR_SAMPLE_GAME_PATH, {"--out", releases.string(), "--scale-mib", "4", "--versions", "2", "--game",
                                          SAMPLE_GAME_PATH, "--sound-engine", SAMPLE_SOUND_ENGINE_PATH});
        runTool(VANTOR_PUBLISH_PATH,
                {"--releases", releases.string(), "--out", www.string(), "--base-url", base, "--quiet"});
    }

    std::map<std::string, std::string> environment(const std::string& updateUrl, const std::string& display) const
    {
        return {{"VANTOR_TEST_UPDATE_URL", updateUrl}, {"http_proxy", ""}, {"HTTP_PROXY", ""}, {"LC_ALL", ""},
                {"LC_MESSAGES", ""}, {"LANG", "en_GB.UTF-8"}, {"VANTOR_TEST_FREE_PORTS", "1"},
                {"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}};
    }

    std::string log() const
    {
        return fs::exists(game / "vantor.log") ? test::readFile(game / "vantor.log") : std::string();
    }
    bool waitForLog(const std::string& text)
    {
        return test::pumpUntil([&] { return log().find(text) != std::string::npos; }, kRunTime);
    }

    // The window as the screen shows it, kept under the test's artifacts.
    wxImage screenshot(const std::string& name)
    {
        return test::captureScreen(kWindow, test::artifactsDirectory() / (name + ".png"));
    }

    static void click(const wxPoint& inWindow)
    {
        wxUIActionSimulator mouse;
        mouse.MouseMove(kWindow.x + inWindow.x, kWindow.y + inWindow.y);
        test::pumpEvents();
        mouse.MouseClick();
        test::pumpEvents();
    }

    test::TestSandbox sandbox;
    fs::path game = sandbox / "game";
    fs::path www = sandbox / "www";
    fs::path releases = sandbox / "releases";
};

// How colourful a part of the picture is: the disabled play button is grey.
double saturation(const wxImage& image, const wxPoint& centre, int radius)
{
    double total = 0;
    int count = 0;
    for (int y = centre.y - radius; y <= centre.y + radius; ++y)
        for (int x = centre.x - radius; x <= centre.x + radius; ++x) {
            const wxColour c = test::pixelAt(image, x, y);
            total += std::max({c.Red(), c.Green(), c.Blue()}) - std::min({c.Red(), c.Green(), c.Blue()});
            ++count;
        }
    return total / count;
}

TEST_F(WindowUpdateTest, InstallsInTheWindowAndPlaysWhenThePlayButtonIsClicked)
{
    // Slow enough that the window is seen while it downloads.
    test::NginxServer nginx(www, {.bytesPerSecond = 512 * 1024});
    publish(nginx.url(""));
    test::ChildProcess vantor(game / "Vantor", {},
                              {game, environment(nginx.url(kUpdaterPath), std::getenv("DISPLAY"))});

    ASSERT_TRUE(waitForLog("Debut de MAJ du Composant")) << log();
    // The window is mapped and painted a moment after the update starts.
    wxImage downloading;
    ASSERT_TRUE(test::pumpUntil([&] {
        downloading = screenshot("1-downloading");
        return !test::near(test::pixelAt(downloading, kPainted.x, kPainted.y), *wxBLACK);
    })) << "the window never showed";
    EXPECT_THAT(log(), ::testing::Not(HasSubstr("Mises a jour terminees"))) << "the server should be slower";
    EXPECT_LT(saturation(downloading, kPlay, 10), 12.0) << "the play button is grey while the game updates";
    // The window's rounded corner shows the screen behind it (black).
    EXPECT_TRUE(test::near(test::pixelAt(downloading, 0, 0), *wxBLACK));

    ASSERT_TRUE(waitForLog("Mises a jour terminees, le jeu est a jour")) << log();
    const wxImage upToDate = screenshot("2-up-to-date");
    test::pumpUntil([&] { return saturation(screenshot("2-up-to-date"), kPlay, 10) > 30.0; },
                    std::chrono::seconds(10));
    EXPECT_GT(saturation(screenshot("2-up-to-date"), kPlay, 10), 30.0) << "the play button is coloured once enabled";

    click(kPlay);
    ASSERT_TRUE(waitForLog("Lancement du jeu")) << log();
    // The stand-in game runs and ends; the launcher ends with it.
    std::string output;
    while (const auto line = vantor.readLine(kRunTime))
        output += *line + "\n";
    EXPECT_EQ(vantor.wait(kRunTime), 0) << output << log();
    EXPECT_THAT(output, HasSubstr("[sample-game] started: lang=en"));
    EXPECT_THAT(log(), HasSubstr("Kelto s'est ferme avec le code retour 0"));
    EXPECT_THAT(log(), HasSubstr("Ici, UI Fermee, instance de wxUICore detruite !!!!!"));
    EXPECT_TRUE(fs::exists(game / "bin/start-game"));
}

TEST_F(WindowUpdateTest, TheMinimiseButtonHidesTheWindowInTheTrayAndAClickOnTheIconBringsItBack)
{
    test::TrayHost tray;
    ASSERT_TRUE(test::TrayHost::waitUntilReady()) << "trayer took no tray";
    test::NginxServer nginx(www);
    publish(nginx.url(""));
    // The player chose the tray for the minimise button in the options.
    sandbox.writeFile("game/vantor.xml",
                    "<?xml version=\"1.0\"?>\n<Config><Setup><systray_on_reduce>1</systray_on_reduce></Setup></Config>\n");
    test::ChildProcess vantor(game / "Vantor", {},
                              {game, environment(nginx.url(kUpdaterPath), std::getenv("DISPLAY"))});
    ASSERT_TRUE(waitForLog("Mises a jour terminees, le jeu est a jour")) << log();
    auto windowShown = [&] { return !test::near(test::pixelAt(screenshot("3-tray"), kPainted.x, kPainted.y), *wxBLACK); };
    ASSERT_TRUE(test::pumpUntil(windowShown));

    click(kMinimise);
    const wxPoint icon = test::TrayHost::iconCentre();
    auto iconShown = [&] {
        const wxImage screen = test::captureScreen(wxRect(0, 0, 1024, 768));
        return saturation(screen, icon, 6) > 30.0;
    };
    ASSERT_TRUE(test::pumpUntil([&] { return !windowShown() && iconShown(); })) << log();
    test::captureScreen(wxRect(0, 0, 1024, 768), test::artifactsDirectory() / "3-in-the-tray.png");
    EXPECT_THAT(log(), HasSubstr("Appui du bouton miniaturiser"));
    EXPECT_THAT(log(), ::testing::Not(HasSubstr("Unable to install SysTrayIcon")));

    wxUIActionSimulator mouse;
    mouse.MouseMove(icon);
    test::pumpEvents();
    mouse.MouseClick();
    ASSERT_TRUE(test::pumpUntil([&] { return windowShown() && !iconShown(); })) << log();
    EXPECT_THAT(log(), HasSubstr("Systray clicked - RestoreWindow"));

    click(kClose);
    EXPECT_EQ(vantor.wait(kRunTime), 0) << log();
    EXPECT_THAT(log(), HasSubstr("Destructeur du SysTrayIcon"));
}

// Support's archive as the player makes it: the bug-report button of the
// program's own window writes it beside the program, with the window's
// picture, and the message names it.
TEST_F(WindowUpdateTest, TheBugReportButtonWritesTheArchiveBesideTheProgram)
{
    test::NginxServer nginx(www);
    publish(nginx.url(""));
    sandbox.writeFile("game/vantor.xml",
                      "<?xml version=\"1.0\"?>\n<Config><Setup><activate_bug_report>1</activate_bug_report></Setup>"
                      "</Config>\n");
    test::ChildProcess vantor(game / "Vantor", {},
                              {game, environment(nginx.url(kUpdaterPath), std::getenv("DISPLAY"))});
    ASSERT_TRUE(waitForLog("Mises a jour terminees, le jeu est a jour")) << log();
    ASSERT_TRUE(test::pumpUntil([&] {
        return !test::near(test::pixelAt(screenshot("4-bug-report"), kPainted.x, kPainted.y), *wxBLACK);
    }));

    const fs::path report = game / "updater_bug_report.zip";
    ASSERT_TRUE(test::pumpUntil([&] {
        if (!fs::exists(report))
            click(kBugReport);
        return fs::exists(report);
    })) << log();
    // The archive is whole once unzip reads its directory.
    std::string entries;
    ASSERT_TRUE(test::pumpUntil([&] {
        test::ChildProcess unzip("/usr/bin/unzip", {"-Z1", report.string()}, {});
        entries.clear();
        while (const auto line = unzip.readLine(kRunTime))
            entries += *line + "\n";
        return unzip.wait(kRunTime) == 0;
    })) << entries;
    EXPECT_EQ(entries, "vantor.log\nvantor.xml\nvantorComponents.xml\nscreen.png\n_properties.txt\n_system.txt\n");
    test::captureScreen(wxRect(0, 0, 1024, 768), test::artifactsDirectory() / "4-bug-report-message.png");
}

TEST_F(WindowUpdateTest, WithoutADisplayTheConsoleIsUsedAndSaysWhy)
{
    test::NginxServer nginx(www);
    publish(nginx.url(""));
    test::ChildProcess vantor(game / "Vantor", {}, {game, environment(nginx.url(kUpdaterPath), "")});
    std::string output;
    while (const auto line = vantor.readLine(kRunTime))
        output += *line + "\n";
    EXPECT_EQ(vantor.wait(kRunTime), 0) << output;
    EXPECT_THAT(log(), HasSubstr("No display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set): the "
                                 "console front end is used"));
    EXPECT_TRUE(fs::exists(game / "bin/start-game"));
}

} // namespace
