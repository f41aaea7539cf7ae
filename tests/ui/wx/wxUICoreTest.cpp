// The application object on its own thread, as Core runs it, with its real
// window on a private X server; what it says to Core is recorded.
#include "ui/wx/wxUICore.h"

#include "core/DisplaySummary.h"
#include "core/PatchFullDescription.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "kelto/remoteControl/RemoteUpdateStep.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"
#include "support/wx/WxTestSupport.h"
#include "support/wx/XvfbEnvironment.h"
#include "ui/wx/CustomMessageBox.h"
#include "ui/wx/ProgressSnapshotTexts.h"
#include "ui/wx/RuruziSkinnedWindow.h"
#include "ui/wx/SkinResources.h"
#include "ui/wx/WindowCapture.h"
#include "ui/wx/component/CustomProgressBar.h"
#include "ui/wx/component/FlagsBar.h"
#include "core/OrvaneRssItem.h"

#include <boost/filesystem/operations.hpp>

#include <wx/dialog.h>
#include <wx/mstream.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <gmock/gmock.h>

#include <condition_variable>
#include <future>
#include <thread>

namespace pt = boost::posix_time;
using namespace Vantor;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// One X server for the whole program.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new test::XvfbEnvironment);

// Stands in for Core: records what the application object posts.
class RecordingCore : public IEventHandler {
public:
    // Called from the window's thread while the test waits on its own, so the list is guarded by
    // the mutex and each new event wakes the waiter to look again.
    void postEvent(EventPtr event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    // The first event of that kind, waiting up to ten seconds for it.
    EventPtr waitFor(int32_t kind, size_t times = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        EventPtr found;
        // Each wake-up counts again from the start of the list, and times picks the n-th event of
        // that kind: with play, quit, play and times 2, the third entry is returned. Nothing is
        // removed, so asking twice for the same kind gives the same event. After ten seconds
        // without a match the result is null.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            size_t seen = 0;
            for (const EventPtr& event : events_)
                if (event->kind == kind && ++seen == times)
                    found = event;
            return found != nullptr;
        });
        return found;
    }
    // Copies the kinds in order of arrival under the lock, so the caller can count them while new
    // events still come in.
    std::vector<int32_t> kinds()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int32_t> kinds;
        for (const EventPtr& event : events_)
            kinds.push_back(event->kind);
        return kinds;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EventPtr> events_;
};

// Each test gets a real window running on a second thread. The test thread sends it events with
// postEvent, reads its widgets only through onUi, and learns what it answered from the recording
// core. Ending follows a fixed order: close event, wait for the ended event, join.
class wxUICoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translator::fillTables();
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
        wxUICore::Links links;
        links.core = &core;
        links.uiClosing = [this] { closings++; };
        // The window takes its time from the fixture, so a test can let seconds pass without
        // waiting for them.
        links.clock = [this] { return now.load(); };
        // links is captured by copy because the thread goes on after SetUp returns; the fixture's
        // members it points to stay alive until the join.
        thread = std::thread([this, links] { status = wxUICore::run(links); });
        // The application object is made on the other thread, so its pointer can be taken only
        // from this event.
        const EventPtr started = core.waitFor(EVENT_UI_STARTED);
        ASSERT_NE(started, nullptr) << "the window did not start";
        ui = dynamic_cast<wxUICore*>(static_cast<EventUIStarted&>(*started).ui);
        ASSERT_NE(ui, nullptr);
    }
    void TearDown() override
    {
        // Tests that close the window themselves set ui to null and join, so neither step is
        // repeated here.
        if (ui != nullptr && thread.joinable()) {
            ui->postEvent(std::make_shared<Event>(EVENT_CLOSE_WINDOW));
            core.waitFor(EVENT_UI_ENDED);
        }
        // Destroying a std::thread that is still joinable would terminate the whole program.
        if (thread.joinable())
            thread.join();
    }

    // Runs f on the window's thread and waits for it.
    template <class F>
    auto onUi(F f) -> decltype(f())
    {
        // The toolkit's windows belong to their own thread, so f runs there. The caller blocks
        // meanwhile, which is why f may refer to the caller's locals.
        return test::onToolkitThread(*ui, std::move(f));
    }
    // Waits until the window thread has handled what was posted before.
    void settle()
    {
        // An empty job does it: when it returns, the window thread has had its turn.
        onUi([] { return 0; });
    }

    RuruziSkinnedWindow& window() { return *ui->mainWindow(); }
    // Returns a copy taken on the window's thread, so the test can look through it without a
    // further hop.
    std::vector<InfoLines::Line> lines()
    {
        return onUi([this] { return window().infoLines().lines(); });
    }
    std::wstring line(const std::wstring& key)
    {
        for (const InfoLines::Line& each : lines())
            if (each.key == key)
                return each.text;
        // A marker instead of an empty text, so that a line that is absent differs from one that
        // is there but blank, as "unflat" is in the progress test.
        return L"<none>";
    }

    // The modal box showing now, on the window thread.
    static wxDialog* modalBox()
    {
        // Goes through the toolkit's own list of top-level windows, so it must run on the window's
        // thread. A dialog that exists but isn't in a modal run is passed over.
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            if (dialog != nullptr && dialog->IsModal())
                return dialog;
        }
        return nullptr;
    }
    static std::wstring textOf(wxDialog& dialog)
    {
        // Takes the first static text among the direct children; a box without one gives an empty
        // string.
        for (wxWindow* child : dialog.GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child))
                return label->GetLabelText().ToStdWstring();
        return {};
    }
    // Waits for a modal box, gives its text and ends it with how().
    std::wstring answerBox(std::function<void(wxDialog&)> how)
    {
        std::wstring shown;
        // The box opens some time after the event that causes it, so its arrival is polled for.
        // Finding it, reading it and ending it happen in one job on the window's thread, so it
        // can't go away between these steps. If none comes within ten seconds, the marker text is
        // returned.
        const bool found = test::waitFor(
            [&] {
                return onUi([&] {
                    wxDialog* dialog = modalBox();
                    if (dialog == nullptr)
                        return false;
                    // Read before how runs, because how ends the box.
                    shown = textOf(*dialog);
                    how(*dialog);
                    return true;
                });
            },
            std::chrono::seconds(10));
        return found ? shown : L"<no box>";
    }

    // Declared first because the log file lies in it, and so destroyed last.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    RecordingCore core;
    // Atomic, like the clock below, because one thread writes it while the other reads it.
    std::atomic<int> closings{0};
    // Stands still at ten o'clock until a test moves it.
    std::atomic<pt::ptime> now{pt::ptime(boost::gregorian::date(2026, 12, 14), pt::hours(10))};
    std::thread thread;
    int status = -1;
    wxUICore* ui = nullptr;
};

TEST_F(wxUICoreTest, StartsWithTheVersionLineAndHiddenProgressBars)
{
    const std::vector<InfoLines::Line> shown = lines();
    // Nothing has been posted yet, so the version line must stand alone.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].key, L"keya");
    EXPECT_EQ(shown[0].style, INFO_INFORMATION);
    EXPECT_THAT(shown[0].text, HasSubstr(VantorConfiguration::getInstance()->getProperty(L"VANTOR_VERSION")));
    EXPECT_FALSE(onUi([this] { return window().mainProgressBar().IsShown(); }));
    EXPECT_TRUE(onUi([this] { return window().IsShown(); }));
}

TEST_F(wxUICoreTest, TwoPostsInARowWakeTheWindowOnceAndAreHandledInOrder)
{
    const int before = onUi([this] { return ui->wakeUps(); });
    // Both events are posted from within one job on the window's thread. That thread can't handle
    // the first before the second is queued, so a single wake-up has to serve both.
    onUi([this] {
        DisplaySummary first, second;
        first.gameVersion = Version(L"1.1");
        second.gameVersion = Version(L"1.2");
        ui->postEvent(std::make_shared<EventTemplate<DisplaySummary>>(EVENT_DISPLAY_SUMMARY, first));
        ui->postEvent(std::make_shared<EventTemplate<DisplaySummary>>(EVENT_DISPLAY_SUMMARY, second));
        return 0;
    });
    settle();
    EXPECT_EQ(onUi([this] { return ui->wakeUps(); }), before + 1);
    const std::vector<InfoLines::Line> shown = lines();
    // The version line plus one line for each summary; the order of the two version numbers below
    // shows the order of handling.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_THAT(shown[1].text, HasSubstr(L"1.1"));
    EXPECT_THAT(shown[2].text, HasSubstr(L"1.2"));
    EXPECT_EQ(shown[2].key, L"keyc");
}

TEST_F(wxUICoreTest, QuittingWithNothingBlockingAsksNothing)
{
    // Zero means that no blocking flag is set, so the request must reach Core without a box in
    // between.
    ui->postEvent(std::make_shared<EventTemplate<int>>(EVENT_CONFIRM_QUIT, 0));
    const EventPtr quit = core.waitFor(EVENT_QUIT_REQUEST);
    ASSERT_NE(quit, nullptr);
    // The request carries true here, and false when it comes from closing the window itself, as
    // AClosingThatMayBeRefusedBecomesAQuitRequest checks.
    EXPECT_TRUE(static_cast<EventTemplate<bool>&>(*quit).value);
    EXPECT_EQ(onUi([] { return modalBox(); }), nullptr);
}

TEST_F(wxUICoreTest, QuittingWhileBlockedListsTheUpdateThenTheGameAndNoKeepsRunning)
{
    // The two flags are combined, so one box has to name both reasons.
    ui->postEvent(std::make_shared<EventTemplate<int>>(EVENT_CONFIRM_QUIT, QUIT_BLOCKED_BY_UPDATE | QUIT_BLOCKED_BY_GAME));
    const std::wstring shown = answerBox([](wxDialog& box) { box.EndModal(wxID_NO); });
    const size_t update = shown.find(Translator::translate("I18N_WARN_UPDATE_RUNNING"));
    const size_t game = shown.find(Translator::translate("I18N_WARN_GAME_RUNNING"));
    ASSERT_NE(update, std::wstring::npos) << std::string(shown.begin(), shown.end());
    ASSERT_NE(game, std::wstring::npos);
    // Comparing the two positions in the text fixes the order, update before game, without
    // depending on the words around them.
    EXPECT_LT(update, game);
    // The box is gone once its modal run has returned; a second question
    // asked before that is not shown on top of it.
    ASSERT_TRUE(test::waitFor([this] { return !onUi([this] { return ui->modalOpen(); }); }, std::chrono::seconds(10)));
    EXPECT_THAT(core.kinds(), ::testing::Not(Contains(EVENT_QUIT_REQUEST)));
    // Yes quits even though something blocks.
    ui->postEvent(std::make_shared<EventTemplate<int>>(EVENT_CONFIRM_QUIT, QUIT_BLOCKED_BY_GAME));
    answerBox([](wxDialog& box) { box.EndModal(wxID_YES); });
    // No quit request was recorded after the No, so the one found here comes from the Yes.
    ASSERT_NE(core.waitFor(EVENT_QUIT_REQUEST), nullptr);
}

TEST_F(wxUICoreTest, AnUnknownRemoteUpdateStepChangesNothing)
{
    ui->postEvent(std::make_shared<EventTemplate<int>>(EVENT_CONFIRM_QUIT, 0));
    DisplaySummary summary;
    ui->postEvent(std::make_shared<EventTemplate<DisplaySummary>>(EVENT_DISPLAY_SUMMARY, summary));
    settle();
    // Taken after the summary has been handled, so the comparison below covers a window with more
    // than the version line.
    const std::vector<InfoLines::Line> before = lines();
    ui->postEvent(std::make_shared<EventTemplate<RemoteUpdateStep::e>>(EVENT_REMOTE_UPDATE_STEP,
                                                                       static_cast<RemoteUpdateStep::e>(5)));
    settle();
    EXPECT_EQ(lines(), before);
    // A known step sent the same way does change the lines, so the silence before it was due to
    // the value 5 and not to a lost event.
    ui->postEvent(std::make_shared<EventTemplate<RemoteUpdateStep::e>>(EVENT_REMOTE_UPDATE_STEP, RemoteUpdateStep::FAILED));
    settle();
    EXPECT_EQ(line(L"maininfo"), Translator::translate("I18N_UI_EXTERNAL_UPDATE_FAILED"));
    // Version line and "maininfo" make two, which leaves no room for the summary line.
    EXPECT_EQ(lines().size(), 2u) << "the version line is written again, the summary is gone";
}

TEST_F(wxUICoreTest, AProgressSnapshotFillsBothBarsAndTheStatusLines)
{
    PatchFullDescription progress;
    progress.componentsToUpdate = 1;
    progress.patchCount = 1;
    // The two fractions differ on purpose: 0.25 overall must fill a quarter of the main bar and
    // 0.5 for the step half of the other, so swapped bars would be noticed.
    progress.step = 1;
    progress.stepProgress = 0.5f;
    progress.overallProgress = 0.25f;
    progress.usedSize = 1024 * 1024;
    ui->postEvent(std::make_shared<EventTemplate<PatchFullDescription>>(EVENT_PATCH_PROGRESS, progress));
    settle();
    EXPECT_TRUE(onUi([this] { return window().mainProgressBar().IsShown() && window().subProgressBar().IsShown(); }));
    EXPECT_EQ(onUi([this] { return window().mainProgressBar().text().ToStdWstring(); }),
              Translator::translate("I18N_UPDATING_GAME"));
    EXPECT_EQ(onUi([this] { return window().mainProgressBar().value(); }), GenericSkinnedWindow::kProgressRange / 4);
    EXPECT_EQ(onUi([this] { return window().subProgressBar().value(); }), GenericSkinnedWindow::kProgressRange / 2);
    EXPECT_THAT(line(L"sizeinfo"), ::testing::Not(HasSubstr(L"(")));
    // The step's 0.5 appears as a percentage with two decimals.
    EXPECT_THAT(line(L"download"), HasSubstr(L"50.00"));
    EXPECT_EQ(line(L"unflat"), L"");
}

TEST_F(wxUICoreTest, AnUpdateErrorClosedByItsCloseBoxAnswersCancelOnlyWhenItHasACancelButton)
{
    struct Case {
        int32_t answers;
        int32_t expected;
    };
    // The same way of closing must answer 1 when Cancel is among the offered buttons, and -1 when
    // only Retry is.
    for (const Case& c : {Case{AbstractUpdateErrorNotifier::ANSWER_CANCEL | AbstractUpdateErrorNotifier::ANSWER_RETRY, 1},
                          Case{AbstractUpdateErrorNotifier::ANSWER_RETRY, -1}}) {
        // A promise can be set only once, so each pass has its own. The callback refers to it, so
        // the pass waits for the answer before the promise goes out of scope.
        std::promise<int32_t> answered;
        ui->notify({L"It failed", L"", c.answers, L"http://127.0.0.1/x"},
                   [&answered](int32_t answer) { answered.set_value(answer); });
        const std::wstring shown = answerBox([](wxDialog& box) { box.Close(); });
        EXPECT_THAT(shown, HasSubstr(L"It failed"));
        EXPECT_THAT(shown, HasSubstr(L"http://127.0.0.1/x"));
        auto answer = answered.get_future();
        // Waiting with a limit first, since get() alone would hang the test if no answer came.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get(), c.expected) << c.answers;
    }
}

TEST_F(wxUICoreTest, TwoPlayClicksTwoSecondsApartStartTheGameOnce)
{
    // Play becomes available through this event; the button and the application object must agree
    // on it.
    ui->postEvent(std::make_shared<Event>(EVENT_UPDATE_COMPLETE));
    settle();
    EXPECT_TRUE(onUi([this] { return window().playButtonEnabled() && ui->playEnabled(); }));
    // The pointer moves onto the button first, as a player's does; the
    // press and release follow once the window has seen it arrive. Clicks
    // that follow each other land a little apart, as a player's seconds
    // apart would: the same spot at once would make a double click.
    int side = -1;
    const auto click = [this, &side] {
        // Turns 1, -1, 1 over the three clicks, so the pointer lands 12 pixels right, left and
        // right of the button's centre, 24 pixels from the spot before.
        side = -side;
        onUi([this, side] {
            const wxRect button = window().playButtonScreenRect();
            wxUIActionSimulator().MouseMove(button.GetLeft() + button.GetWidth() / 2 + side * 12,
                                            button.GetTop() + button.GetHeight() / 2);
            return 0;
        });
        // Lets the window take in the pointer's move before the button is pressed.
        settle();
        // The click counts once the button has heard it; a click the X
        // server dropped under load is made again, as a player would.
        const auto heard = [this] {
            const auto lines = log.messages("DEBUG");
            return std::count(lines.begin(), lines.end(), std::string("Bouton Play clique"));
        };
        // Earlier clicks have left the same line in the log, so only a rise above this count tells
        // that the new click was heard.
        const auto before = heard();
        // At most three attempts, each given up to three seconds; the loop stops as soon as the
        // count rises, so a click that was heard isn't repeated.
        for (int attempt = 0; attempt < 3 && heard() == before; ++attempt) {
            onUi([] { return wxUIActionSimulator().MouseClick(); });
            test::waitFor([&] {
                settle();
                return heard() > before;
            }, std::chrono::seconds(3));
        }
    };
    const pt::ptime start = now.load();
    click();
    // The clock may move only after the first start has been recorded, or the first click could be
    // judged by the later time.
    ASSERT_NE(core.waitFor(EVENT_PLAY), nullptr);
    // Two seconds after the first click is too soon and must be refused. The third click comes at
    // six seconds, four after the refused one, and must start the game again.
    now = start + pt::seconds(2);
    click();
    now = start + pt::seconds(6);
    click();
    ASSERT_NE(core.waitFor(EVENT_PLAY, 2), nullptr);
    const std::vector<int32_t> kinds = core.kinds();
    // Waiting for a second play event would also succeed with three, so the exact number is
    // checked as well.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), EVENT_PLAY), 2);
    // Shows that the middle click did arrive and was turned down, not lost on the way.
    EXPECT_THAT(log.messages("DEBUG"), Contains("Clic trop rapide. On ne lance pas le jeu"))
        << ::testing::PrintToString(log.messages("DEBUG"));
}

TEST_F(wxUICoreTest, AClosingThatMayBeRefusedBecomesAQuitRequest)
{
    // False lets the window refuse to close, and a result of false says that it did. Core gets the
    // request instead, the window stays visible and uiClosing isn't called.
    EXPECT_FALSE(onUi([this] { return window().Close(false); }));
    const EventPtr quit = core.waitFor(EVENT_QUIT_REQUEST);
    ASSERT_NE(quit, nullptr);
    EXPECT_FALSE(static_cast<EventTemplate<bool>&>(*quit).value);
    EXPECT_TRUE(onUi([this] { return window().IsShown(); }));
    EXPECT_EQ(closings.load(), 0);
}

TEST_F(wxUICoreTest, ChoosingAFlagChangesTheLanguageOfTheWindow)
{
    onUi([this] {
        // ProcessEvent handles the event before it returns, so the temporary event lives long
        // enough and the language has changed by the time onUi comes back.
        window().GetEventHandler()->ProcessEvent(*std::make_unique<FlagsBar::FlagSelectedEvent>(i18n::COUNTRY_FR));
        return 0;
    });
    EXPECT_EQ(i18n::currentCountry(), i18n::COUNTRY_FR);
    EXPECT_EQ(i18n::currentLanguage(), i18n::LANG_FR);
    // The expected title is looked up for French explicitly, so it doesn't depend on the current
    // language that the test is checking.
    EXPECT_EQ(onUi([this] { return window().GetTitle().ToStdWstring(); }),
              Translator::translate(i18n::LANG_FR, "I18N_TASKBAR_NAME"));
    EXPECT_THAT(log.messages("DEBUG"), Contains("OnSelectCountry: FR"));
}

TEST_F(wxUICoreTest, NewsShowTheirFirstLineAndTheIconOfTheirCategory)
{
    // Two entries with different categories: "Kelto Update" must get the NEWS_KELTO icon, while
    // "Support" gets NEWS_ORVANE.
    std::list<OrvaneRssItem> items(2);
    items.front().title = L"Patch 1.2";
    items.front().description = L"New sounds\r\nand more";
    items.front().categoryText = L"Kelto Update";
    items.front().link = L"http://127.0.0.1/news/1";
    items.back().title = L"Maintenance";
    items.back().description = L"Tuesday";
    items.back().categoryText = L"Support";
    ui->postEvent(std::make_shared<EventTemplate<std::list<OrvaneRssItem>>>(EVENT_NEWS, items));
    settle();
    ASSERT_EQ(onUi([this] { return window().newsCount(); }), 2);
    // The text is the description cut at its line break, without "and more".
    EXPECT_EQ(onUi([this] { return window().news(0).text; }), L"New sounds");
    EXPECT_EQ(onUi([this] { return window().news(0).link; }), L"http://127.0.0.1/news/1");
    // The sizes are compared first, so the byte comparison never runs past the second image. It
    // covers width * height * 3 bytes, the red, green and blue values; transparency isn't
    // compared.
    const auto sameImage = [](const wxBitmap& a, const wxBitmap& b) {
        const wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
        return x.GetWidth() == y.GetWidth() && x.GetHeight() == y.GetHeight()
               && std::equal(x.GetData(), x.GetData() + x.GetWidth() * x.GetHeight() * 3, y.GetData());
    };
    EXPECT_TRUE(onUi([&] { return sameImage(window().news(0).icon, skinBitmap("NEWS_KELTO")); }));
    EXPECT_TRUE(onUi([&] { return sameImage(window().news(1).icon, skinBitmap("NEWS_ORVANE")); }));
    // An empty feed leaves the news as they are.
    ui->postEvent(std::make_shared<EventTemplate<std::list<OrvaneRssItem>>>(EVENT_NEWS, std::list<OrvaneRssItem>()));
    settle();
    // Still the two entries from before: an empty list must not clear them.
    EXPECT_EQ(onUi([this] { return window().newsCount(); }), 2);
}

TEST_F(wxUICoreTest, TheWindowsPictureIsWhatTheScreenShowsInItsArea)
{
    // Both pictures need the window to be really visible, so nothing is captured before that.
    ASSERT_TRUE(test::pumpUntil([this] { return onUi([this] { return window().IsShownOnScreen(); }); }));
    const std::string png = onUi([this] { return captureWindowAsPng(window()); });
    ASSERT_FALSE(png.empty());
    // The stream reads the bytes straight from png, which therefore has to outlive it.
    wxMemoryInputStream input(png.data(), png.size());
    const wxImage picture(input, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(picture.IsOk());
    EXPECT_EQ(picture.GetSize(), wxSize(566, 409));
    // The same pixels as a picture taken from outside the program.
    const wxImage outside = test::captureScreen(onUi([this] { return window().GetScreenRect(); }));
    // The four points lie inside the 566 by 409 picture, spread over its top, left, right and
    // lower parts. Colours have to be near each other, not equal.
    for (const wxPoint& probe : {wxPoint(283, 20), wxPoint(100, 250), wxPoint(500, 200), wxPoint(300, 360)})
        EXPECT_TRUE(test::near(test::pixelAt(picture, probe.x, probe.y), test::pixelAt(outside, probe.x, probe.y)))
            << probe.x << "," << probe.y;
}

TEST_F(wxUICoreTest, TheBugReportButtonWritesTheReportWithTheWindowsPictureAndSaysWhere)
{
    const boost::filesystem::path before = boost::filesystem::current_path();
    // The report is looked for in the sandbox under a plain file name, so the sandbox is made the
    // working directory while it is written.
    boost::filesystem::current_path(sandbox.path());
    ASSERT_TRUE(test::pumpUntil([this] { return onUi([this] { return window().IsShownOnScreen(); }); }));
    // Posted without waiting, because the click leads to a modal box that must be answered first.
    // With onUi the test thread would wait for the handler and never get to answerBox below.
    ui->CallAfter([this] {
        wxCommandEvent click(wxEVT_BUTTON, GeneratedTestFrame::ID_BUG_REPORT);
        window().GetEventHandler()->ProcessEvent(click);
    });
    const std::wstring shown = answerBox([](wxDialog& box) { box.EndModal(wxID_OK); });
    // The working directory belongs to the whole process, so it is put back before the checks on
    // the report, which can leave the test early.
    boost::filesystem::current_path(before);
    const boost::filesystem::path report = sandbox / "updater_bug_report.zip";
    ASSERT_TRUE(boost::filesystem::exists(report)) << std::string(shown.begin(), shown.end());
    EXPECT_THAT(shown, HasSubstr(L"updater_bug_report.zip"));
    // The entry's name stands in the archive's directory as it is.
    EXPECT_THAT(test::readFile(report), HasSubstr("screen.png")) << "the window's picture is in the report";
}

TEST_F(wxUICoreTest, ClosingWhileAMessageIsShownEndsTheMessageThenTheWindow)
{
    ui->postEvent(std::make_shared<Event>(EVENT_QUIT_GAME_FIRST));
    // The close event must meet a message that is already open, so the test waits for it instead
    // of relying on the order of the posts.
    ASSERT_TRUE(test::waitFor([this] { return onUi([this] { return ui->modalOpen(); }); }, std::chrono::seconds(10)));
    // Core closes the window while the message still waits for its OK.
    ui->postEvent(std::make_shared<Event>(EVENT_CLOSE_WINDOW));
    ASSERT_NE(core.waitFor(EVENT_UI_ENDED), nullptr);
    // Joined before the log and the counter are read, so everything the window's thread does on
    // its way out has been done.
    thread.join();
    EXPECT_EQ(closings.load(), 1);
    EXPECT_THAT(log.messages("DEBUG"), Contains("Fermeture forcee d'une fenetre modale"));
    // The application object ended with its thread, and null keeps TearDown from posting to it.
    ui = nullptr;
}

TEST_F(wxUICoreTest, ClosingTheWindowTellsCoreThenEndsTheFrontEnd)
{
    ui->postEvent(std::make_shared<Event>(EVENT_CLOSE_WINDOW));
    ASSERT_NE(core.waitFor(EVENT_UI_ENDED), nullptr);
    // The last log line checked below tells of the object's destruction, so the thread has to be
    // finished first.
    thread.join();
    EXPECT_EQ(closings.load(), 1);
    EXPECT_THAT(log.messages("DEBUG"), Contains("On signale au core qu'il n'y a plus d'UI a qui envoyer d'event"));
    EXPECT_THAT(log.messages("DEBUG"), Contains("Ici, UI Fermee, instance de wxUICore detruite !!!!!"));
    // Tells TearDown that the window is already closed.
    ui = nullptr;
}

} // namespace
