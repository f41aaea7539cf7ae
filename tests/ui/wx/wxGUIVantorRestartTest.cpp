/*
 * Checks the restart notice, which counts down on its OK button and ends its modal run with the
 * same result whether the time runs out or OK is clicked. Two tests give the timer an hour and
 * call onTick themselves, so the labels don't depend on real time; the other lets a 5 ms timer do
 * the whole countdown.
 */
#include "ui/wx/wxGUIVantorRestart.h"

#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"
#include "ui/wx/DialogTestSupport.h"
#include "ui/wx/SkinResources.h"

#include <wx/button.h>

#include <gmock/gmock.h>

using namespace Vantor;
using namespace std::chrono_literals;

namespace {

class RestartNoticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The notice shows the game icon from the skin.
        ASSERT_TRUE(registerSkinResources());
        Translator::fillTables();
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
        VantorConfiguration::getInstance()->setProperty(L"GAME_NAME", L"Forest Game");
        ok = Translator::translate("I18N_OK");
    }

    static wxString okLabel(wxDialog& dialog) { return dialog.FindWindow(wxID_OK)->GetLabel(); }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    // After SetUp filled the texts.
    wxString ok;
};

TEST_F(RestartNoticeTest, CountsDownFromFiveOnItsButtonThenClosesItselfWithFour)
{
    std::vector<wxString> labels;
    {
        // The ticks come from the test; the timer's own would take an hour.
        wxGUIVantorRestart notice(nullptr, 1h);
        EXPECT_EQ(notice.GetTitle(), "Forest Game");
        notice.CallAfter([&] {
            // The first five ticks show 5 down to 1; the sixth restores the plain label and ends
            // the run. With one tick fewer, ShowModal would wait for the hour-long timer.
            for (int tick = 1; tick <= 6; ++tick) {
                notice.onTick();
                labels.push_back(okLabel(notice));
                if (tick == 1)
                    test::captureDialog(notice, "restart-notice.png");
            }
        });
        EXPECT_EQ(notice.ShowModal(), wxGUIVantorRestart::kRestart);
    }
    EXPECT_THAT(labels, ::testing::ElementsAre(ok + " (5)", ok + " (4)", ok + " (3)", ok + " (2)", ok + " (1)", ok));
    // The notice was destroyed at the end of the block above, so its destructor's line is already
    // in the log.
    EXPECT_THAT(log.messages("DEBUG"), ::testing::Contains("dtor du wxGUIVantorRestart"));
}

TEST_F(RestartNoticeTest, ItsOwnTimerEndsTheRunWithThePlainLabel)
{
    wxGUIVantorRestart notice(nullptr, 5ms);
    EXPECT_EQ(notice.ShowModal(), wxGUIVantorRestart::kRestart);
    EXPECT_EQ(okLabel(notice), ok);
}

TEST_F(RestartNoticeTest, OkEndsTheRunAtOnceWithFour)
{
    wxGUIVantorRestart notice(nullptr, 1h);
    notice.CallAfter([&] {
        notice.onTick();
        test::clickControl(*notice.FindWindow(wxID_OK));
    });
    EXPECT_EQ(notice.ShowModal(), wxGUIVantorRestart::kRestart);
    // Only one tick was made, so the label still shows 5: the click ends the run without touching
    // the countdown text.
    EXPECT_EQ(okLabel(notice), ok + " (5)");
}

} // namespace
