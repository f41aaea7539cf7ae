// The tray icon with the real main window on the test's X server, with and
// without a notification area (Debian's trayer) to embed it; the window's
// owner is a recording stand-in that restores the window as the
// application object does.
#include "ui/wx/SysTrayIcon.h"

#include "i18n/Translator.h"
#include "support/LogCapture.h"
#include "support/OptionsSandbox.h"
#include "support/TestSandbox.h"
#include "support/wx/TrayHost.h"
#include "support/wx/WxTestSupport.h"
#include "core/Options.h"
#include "ui/wx/RuruziSkinnedWindow.h"
#include "ui/wx/SkinResources.h"
#include "ui/wx/SkinnedWindowOwner.h"

#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gmock/gmock.h>

#include <memory>

namespace pt = boost::posix_time;
using namespace Vantor;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// Writes down the requests as short words in call order, so that a test can compare the whole
// sequence. Restoring and bringing to the front are also carried out on the window, because tests
// look at its state afterwards; play, quit and options end here.
class RecordingOwner : public SkinnedWindowOwner {
public:
    void requestPlay() override { calls.push_back("play"); }
    void requestQuit(bool force) override { calls.push_back(force ? "quit forced" : "quit"); }
    void windowDestroyed() override {}
    void saveOptions() override {}
    bool playEnabled() const override { return play; }
    void restoreMainWindow() override
    {
        calls.push_back("restore");
        window->restoreWindow();
    }
    void bringToFront() override
    {
        calls.push_back("front");
        window->bringToFront();
    }
    void openOptions() override { calls.push_back("options"); }

    bool play = false;
    // Not owned. SetUp fills it right after building the window, because restoreMainWindow and
    // bringToFront go straight through it.
    GenericSkinnedWindow* window = nullptr;
    std::vector<std::string> calls;
};

class TrayTest : public ::testing::Test {
protected:
    // The host is started here, before SetUp runs, so that SetUp can wait for it ahead of building
    // the window. NoTrayTest passes false and gets the same fixture without a notification area.
    explicit TrayTest(bool withHost = true)
    {
        if (withHost)
            host_ = std::make_unique<test::TrayHost>();
    }

    void SetUp() override
    {
        // A static local, so the skin is registered once per process and later tests reuse the
        // result.
        static const bool registered = registerSkinResources();
        ASSERT_TRUE(registered);
        if (host_) {
            ASSERT_TRUE(test::TrayHost::waitUntilReady()) << "trayer took no tray";
        }
        Translator::fillTables();
        // A fixed language keeps the window's texts and those from text() in step, whatever the
        // locale of the machine.
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
        // The window asks this clock for the time, and now stays put during a test, so two actions
        // in a row happen at the same instant.
        window = new RuruziSkinnedWindow(owner, [this] { return now; });
        owner.window = window;
        window->Show();
        test::pumpEvents();
    }
    void TearDown() override { closeWindow(); }

    void closeWindow()
    {
        // A test may close the window itself; TearDown then comes here again, finds null and does
        // nothing.
        if (window == nullptr)
            return;
        window->Destroy();
        window = nullptr;
        // Destroy() on a top-level window only queues it for deletion. Handling events lets the
        // deletion happen now, while the owner and the log are still there.
        test::pumpEvents();
    }

    // The icon is reached through the window, so this must not be called after closeWindow.
    SysTrayIcon& tray() { return window->trayIcon(); }
    static wxString text(const char* key) { return Translator::translate(key); }

    // Declared before the log and the options, whose files lie in it: members are destroyed in
    // reverse order, so the folder outlives both.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    test::OptionsSandbox options{sandbox / "options.xml"};
    std::unique_ptr<test::TrayHost> host_;
    RecordingOwner owner;
    RuruziSkinnedWindow* window = nullptr;
    pt::ptime now = pt::time_from_string("2026-12-14 12:00:00");
};

class NoTrayTest : public TrayTest {
protected:
    NoTrayTest()
        : TrayTest(false)
    {
    }
};

TEST_F(TrayTest, HidingPutsTheIconUpAndTheWindowAway)
{
    EXPECT_FALSE(tray().IsIconInstalled());
    window->hideToTray();
    EXPECT_TRUE(window->isInTray());
    EXPECT_TRUE(tray().IsIconInstalled());
    EXPECT_FALSE(window->IsShown());
    test::pumpEvents();
    test::captureScreen(wxRect(0, 0, 1024, 768), test::artifactsDirectory() / "tray-host-with-icon.png");
}

TEST_F(TrayTest, TheMenuOffersPlayOnlyWhenTheUpdateAllowsIt)
{
    for (const bool play : {false, true}) {
        owner.play = play;
        // The caller owns the menu that CreatePopupMenu returns.
        std::unique_ptr<wxMenu> menu(tray().CreatePopupMenu());
        // A separator counts as an item, so four commands and one separator make five.
        ASSERT_EQ(menu->GetMenuItemCount(), 5u);
        const wxMenuItemList& items = menu->GetMenuItems();
        std::vector<int> ids;
        // Separators are noted as 0, so the expected list reads Play (1), separator (0), Options
        // (2), Maximize (3), Exit (4).
        for (const wxMenuItem* item : items)
            ids.push_back(item->IsSeparator() ? 0 : item->GetId());
        EXPECT_THAT(ids, ElementsAre(1, 0, 2, 3, 4));
        EXPECT_EQ(menu->GetLabel(1), text("I18N_SYSTRAY_PLAY"));
        EXPECT_EQ(menu->GetLabel(2), text("I18N_SYSTRAY_OPTIONS"));
        EXPECT_EQ(menu->GetLabel(3), text("I18N_SYSTRAY_MAXIMIZE"));
        EXPECT_EQ(menu->GetLabel(4), text("I18N_SYSTRAY_EXIT"));
        EXPECT_EQ(menu->IsEnabled(1), play) << play;
        for (int id : {2, 3, 4})
            EXPECT_TRUE(menu->IsEnabled(id)) << id;
    }
}

TEST_F(TrayTest, MenuChoicesReachTheOwnerWithTheirLines)
{
    struct Case {
        int id;
        std::vector<std::string> calls;
        const char* line;
    };
    const Case cases[] = {
        {SysTrayIcon::MENU_OPTIONS, {"options"}, "Menu Options"},
        {SysTrayIcon::MENU_EXIT, {"quit"}, "Menu Exit"},
        {SysTrayIcon::MENU_MAXIMIZE, {"restore"}, "Menu Maximize"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison below sees only what this one choice caused.
        owner.calls.clear();
        window->hideToTray();
        // As the toolkit delivers the popup menu's choice.
        wxCommandEvent chosen(wxEVT_MENU, c.id);
        tray().ProcessEvent(chosen);
        EXPECT_EQ(owner.calls, c.calls) << c.id;
        EXPECT_THAT(log.messages("DEBUG"), Contains(c.line));
    }
    // Maximize is the last case, and the owner's restore is what takes the window out of the tray.
    EXPECT_FALSE(window->isInTray());
}

TEST_F(TrayTest, MenuPlayAsksEvenJustAfterAPlayClick)
{
    owner.play = true;
    // Two separate switches: owner.play is the answer the tray gets from playEnabled(), while
    // enablePlay makes the window's own button usable for the real click below.
    window->enablePlay(true);
    test::pumpEvents();
    const wxRect button = window->playButtonScreenRect();
    wxUIActionSimulator mouse;
    mouse.MouseMove(button.GetLeft() + button.GetWidth() / 2, button.GetTop() + button.GetHeight() / 2);
    test::pumpEvents();
    mouse.MouseClick();
    // Waiting for the first recorded call makes sure that the click has landed before the menu's
    // choice is counted.
    ASSERT_TRUE(test::pumpUntil([this] { return owner.calls.size() == 1; }));
    window->hideToTray();
    // The clock has not moved: the window's own button would refuse now.
    tray().choose(SysTrayIcon::MENU_PLAY);
    EXPECT_THAT(owner.calls, ElementsAre("play", "play"));

    owner.play = false;
    // choose() is called directly, so no greyed menu entry stands in the way: the refusal has to
    // come from the owner's answer, and the count stays at 2.
    tray().choose(SysTrayIcon::MENU_PLAY);
    EXPECT_EQ(owner.calls.size(), 2u) << "play asked for while not allowed";
}

TEST_F(TrayTest, EveryWayBackLetsTheWindowHideAgain)
{
    struct Path {
        const char* name;
        std::function<void()> comeBack;
    };
    const Path paths[] = {
        {"menu Maximize", [this] { tray().choose(SysTrayIcon::MENU_MAXIMIZE); }},
        {"left click", [this] { tray().onLeftClick(); }},
        {"window restore", [this] { window->restoreWindow(); }},
        {"window minimise", [this] { window->minimiseWindow(); }},
    };
    for (const Path& path : paths) {
        // The second trip is the real check: hiding works again only if the first way back cleared
        // the window's tray state.
        for (int trip = 0; trip < 2; ++trip) {
            window->hideToTray();
            ASSERT_TRUE(window->isInTray()) << path.name << " trip " << trip;
            EXPECT_FALSE(window->IsShown()) << path.name;
            // The way back is taken while the icon is blinking, so a return that left the icon up
            // would show in the checks below.
            window->attractAttention();
            EXPECT_TRUE(tray().isBlinking()) << path.name;
            path.comeBack();
            EXPECT_FALSE(window->isInTray()) << path.name;
            EXPECT_FALSE(tray().IsIconInstalled()) << path.name;
            EXPECT_TRUE(window->IsShown()) << path.name;
            test::pumpEvents();
        }
        // Minimising leaves the tray without being a restore, so the window is put back to its
        // normal state whichever path ran.
        window->restoreWindow();
    }
    EXPECT_THAT(log.messages("DEBUG"), Contains("Systray clicked - RestoreWindow"));
}

TEST_F(TrayTest, ARightClickOpensTheMenuWhichStopsTheBlinkingAndMaximizeBringsTheWindowBack)
{
    owner.play = true;
    window->hideToTray();
    window->attractAttention();
    ASSERT_TRUE(tray().isBlinking());

    // The menu runs a loop of its own: what happens while it is open is
    // done from a timer that fires inside that loop. Building the menu stops
    // the blinking; a few ticks later the menu is on the screen and holds
    // the keyboard.
    int ticksWithMenu = 0;
    wxTimer inMenu;
    inMenu.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // While the icon still blinks, the || stops before the increment, so those ticks do not
        // count. Afterwards ticks 1 and 2 return here and tick 3 goes on, about 300 ms into the
        // open menu.
        if (tray().isBlinking() || ++ticksWithMenu < 3)
            return;
        // Stopped before the keys are sent, so that a later tick cannot send them a second time.
        inMenu.Stop();
        test::captureScreen(wxRect(0, 0, 1024, 768), test::artifactsDirectory() / "tray-menu.png");
        // Play, Options, Maximize: the separator is skipped.
        wxUIActionSimulator keys;
        for (int down = 0; down < 3; ++down)
            keys.Char(WXK_DOWN);
        keys.Char(WXK_RETURN);
    });
    // Has to run before the right click, because handling that click does not return until the
    // menu is closed.
    inMenu.Start(100);
    wxUIActionSimulator mouse;
    mouse.MouseMove(test::TrayHost::iconCentre());
    test::pumpEvents();
    mouse.MouseClick(wxMOUSE_BTN_RIGHT);

    ASSERT_TRUE(test::pumpUntil([this] { return !window->isInTray(); }))
        << "the menu's choice did not arrive; ticks with the menu open: " << ticksWithMenu;
    EXPECT_THAT(owner.calls, ElementsAre("restore"));
    EXPECT_TRUE(window->IsShown());
    EXPECT_FALSE(tray().IsIconInstalled());
}

TEST_F(TrayTest, ALeftClickOnTheIconBringsTheWindowBackToTheFront)
{
    window->hideToTray();
    window->attractAttention();
    wxUIActionSimulator mouse;
    mouse.MouseMove(test::TrayHost::iconCentre());
    test::pumpEvents();
    mouse.MouseClick();

    ASSERT_TRUE(test::pumpUntil([this] { return !window->isInTray(); })) << "the click did not arrive";
    // A left click also asks for the front, after the restore; the menu's Maximize in the test
    // above asks for the restore alone.
    EXPECT_THAT(owner.calls, ElementsAre("restore", "front"));
    EXPECT_TRUE(window->IsShown());
    EXPECT_FALSE(tray().isBlinking());
    EXPECT_FALSE(tray().IsIconInstalled());
}

TEST_F(TrayTest, BlinkingAlternatesTheIconsAndOpeningTheMenuStopsIt)
{
    window->hideToTray();
    window->attractAttention();
    ASSERT_TRUE(tray().isBlinking());
    // The test does not fix which icon comes first. It keeps the starting value and checks that
    // one tick flips it and a second flips it back.
    const bool first = tray().showsAlternateNext();
    tray().onBlinkTick();
    EXPECT_NE(tray().showsAlternateNext(), first);
    tray().onBlinkTick();
    EXPECT_EQ(tray().showsAlternateNext(), first);

    // Building the menu is enough to stop the blinking; it is not shown here, so the test deletes
    // it itself.
    delete tray().CreatePopupMenu();
    EXPECT_FALSE(tray().isBlinking());
    EXPECT_TRUE(window->isInTray()) << "opening the menu is no way back";
}

TEST_F(TrayTest, ABlinkTickAfterLeavingTheTrayLeavesTheIconDown)
{
    window->hideToTray();
    window->restoreWindow();
    // Stands for a timer tick that arrives after the window has come back. Setting an icon would
    // install it again, so the tick must notice that the tray was left.
    tray().onBlinkTick();
    EXPECT_FALSE(tray().IsIconInstalled());
}

TEST_F(TrayTest, ASecondBalloonRestartsTheTimerAndLongTextsAreCut)
{
    window->hideToTray();
    tray().showBalloon("First", "one", 6000);
    EXPECT_TRUE(tray().balloonTimerRunning());
    EXPECT_EQ(tray().balloonTimerInterval(), 6000);
    EXPECT_EQ(tray().balloonTitle(), "First");
    test::pumpEvents();
    test::captureScreen(wxRect(0, 0, 1024, 768), test::artifactsDirectory() / "tray-balloon.png");

    // A title of 100 characters is cut to 63 and a text of 300 to 255. The interval moving from
    // 6000 to 9000 shows that the second balloon took over the timer.
    tray().showBalloon(wxString('T', 100), wxString('x', 300), 9000);
    EXPECT_TRUE(tray().balloonTimerRunning());
    EXPECT_EQ(tray().balloonTimerInterval(), 9000);
    EXPECT_EQ(tray().balloonTitle(), wxString('T', 63));
    EXPECT_EQ(tray().balloonText(), wxString('x', 255));

    // Called by hand instead of waiting nine seconds for the timer.
    tray().onBalloonTimeout();
    EXPECT_TRUE(tray().balloonTitle().empty());
    EXPECT_TRUE(tray().balloonText().empty());
}

TEST_F(TrayTest, TheExplanationComesOnTheFirstThreeTripsOverRestarts)
{
    std::vector<bool> explained;
    for (int trip = 0; trip < 5; ++trip) {
        window->hideToTray();
        ASSERT_TRUE(window->isInTray());
        // The title is longer than a notification area holds.
        explained.push_back(tray().balloonTitle() == text("I18N_SYSTRAY_WARNING_TITLE").Left(63));
        if (explained.back()) {
            EXPECT_EQ(tray().balloonText(), text("I18N_SYSTRAY_WARNING_MESSAGE"));
        }
        // Empties the title, so that the next trip cannot mistake this trip's balloon for a new
        // one.
        tray().onBalloonTimeout();
        window->restoreWindow();
        if (trip == 1) {
            // The next run of the program reads what this one saved.
            ASSERT_TRUE(options.options().save());
            // Two explanations are counted by now. The third trip reads the 2 back from the file,
            // explains once more and makes it 3; if the count were lost here, trips four and five
            // would explain too.
            options.reopen();
        }
    }
    EXPECT_THAT(explained, ElementsAre(true, true, true, false, false));
    EXPECT_EQ(options.options().getInt("Setup.systray_already_notified", 0), 3);
}

TEST_F(TrayTest, TheIconSaysGoodbyeWithTheWindow)
{
    window->hideToTray();
    closeWindow();
    // The line is written when the icon is destroyed, so it shows that the window takes its icon
    // along.
    EXPECT_THAT(log.messages("DEBUG"), Contains("Destructeur du SysTrayIcon"));
}

TEST_F(NoTrayTest, InstallFailsAndTheWindowStays)
{
    // With no notification area to embed the icon, hiding has to give up before the window
    // disappears, or nothing would be left on the screen to bring it back.
    window->hideToTray();
    EXPECT_FALSE(window->isInTray());
    EXPECT_FALSE(tray().IsIconInstalled());
    EXPECT_TRUE(window->IsShown());
    EXPECT_THAT(log.messages("ERROR"), Contains("Unable to install SysTrayIcon"));
    EXPECT_THAT(log.messages("DEBUG"), Contains("SysTray not showable"));
    // Nothing was explained about a tray the window never reached.
    EXPECT_TRUE(tray().balloonTitle().empty());
    // The second argument is the value for a missing entry, so 0 covers both a count that was not
    // written and one still at zero.
    EXPECT_EQ(options.options().getInt("Setup.systray_already_notified", 0), 0);
}

} // namespace
