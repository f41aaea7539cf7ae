/*
 * Checks a bar of country flags that opens from an anchor button showing the selected flag. SetUp
 * puts the anchor on the panel and the bar on the frame, then adds three flags of distinct
 * colours, so one pixel tells which flag is shown. Selections made by clicking arrive as events at
 * the frame and are kept in selected_.
 */
#include "WidgetFixture.h"

#include "support/LogCapture.h"
#include "support/TestSandbox.h"
#include "ui/wx/component/FlagsBar.h"
#include "ui/wx/component/TransparentBitmapButton.h"

#include <string>
#include <vector>

namespace Vantor::test {
namespace {

const wxSize kFlagSize(26, 18);
const wxColour kUk(0, 0, 140);
const wxColour kUkHover(0, 0, 220);
const wxColour kFr(140, 0, 0);
const wxColour kDe(140, 140, 0);

class FlagsBarTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        anchor_ = new TransparentBitmapButton(panel_, wxID_ANY, wxPoint(200, 10));
        bar_ = new FlagsBar(frame_, anchor_);
        bar_->addFlag(i18n::COUNTRY_UK, TestSkin::solid(kFlagSize, kUk), TestSkin::solid(kFlagSize, kUkHover));
        bar_->addFlag(i18n::COUNTRY_FR, TestSkin::solid(kFlagSize, kFr), wxNullBitmap);
        bar_->addFlag(i18n::COUNTRY_DE, TestSkin::solid(kFlagSize, kDe), wxNullBitmap);
        // The flags have to be added first, as selecting a country without one leaves the anchor
        // as it was.
        bar_->select(i18n::COUNTRY_UK);
        frame_->Bind(EVT_FLAG_SELECTED,
                     [this](FlagsBar::FlagSelectedEvent& event) { selected_.push_back(event.country()); });
        pumpEvents();
    }

    bool anchorShows(const wxColour& colour) { return pixelAt(picture(*anchor_), 13, 9) == colour; }

    TransparentBitmapButton* anchor_ = nullptr;
    FlagsBar* bar_ = nullptr;
    std::vector<i18n::Country> selected_;
};

TEST_F(FlagsBarTest, AnchorShowsTheSelectedFlag)
{
    EXPECT_EQ(anchor_->GetSize(), kFlagSize);
    EXPECT_TRUE(anchorShows(kUk));
    bar_->select(i18n::COUNTRY_DE);
    EXPECT_TRUE(anchorShows(kDe));
}

TEST_F(FlagsBarTest, FlagsSitInAGridWithGapsOfTwoPixels)
{
    // Two columns give steps of 26 + 2 = 28 across and 18 + 2 = 20 down, so the third flag starts
    // the second row at (2, 22) and the client area is 58 by 42.
    auto* wide = new FlagsBar(frame_, anchor_, 2);
    for (const i18n::Country country : {i18n::COUNTRY_UK, i18n::COUNTRY_FR, i18n::COUNTRY_DE})
        wide->addFlag(country, TestSkin::solid(kFlagSize, kUk), wxNullBitmap);
    EXPECT_EQ(wide->flag(i18n::COUNTRY_UK)->GetPosition(), wxPoint(2, 2));
    EXPECT_EQ(wide->flag(i18n::COUNTRY_FR)->GetPosition(), wxPoint(2 + 26 + 2, 2));
    EXPECT_EQ(wide->flag(i18n::COUNTRY_DE)->GetPosition(), wxPoint(2, 2 + 18 + 2));
    EXPECT_EQ(wide->GetClientSize(), wxSize(2 + 2 * 28, 2 + 2 * 20));
    EXPECT_EQ(wide->flag(i18n::COUNTRY_JP), nullptr);
}

TEST_F(FlagsBarTest, SelectingACountryWithoutFlagLogsAndKeepsTheAnchor)
{
    TestSandbox sandbox;
    {
        LogCapture log(sandbox.path() / "vantor.log");
        bar_->select(i18n::COUNTRY_JP);
        // Equality with a list of one also demands that no other warning was logged.
        EXPECT_EQ(log.messages("WARN "), std::vector<std::string>{"Language unable to find in flag items 7"});
    }
    EXPECT_TRUE(anchorShows(kUk));
}

TEST_F(FlagsBarTest, AnchorClickShowsTheBarBelowItAndAnotherHidesIt)
{
    ASSERT_FALSE(bar_->IsShown());
    clickAt(*anchor_, wxPoint(10, 8));
    ASSERT_TRUE(pumpUntil([&] { return bar_->IsShownOnScreen(); }));
    // The bar's corner sits on the first row below the anchor. Screen coordinates are needed
    // because the two have different parents.
    EXPECT_EQ(bar_->GetScreenPosition(), anchor_->ClientToScreen(wxPoint(0, kFlagSize.y)));
    clickAt(*anchor_, wxPoint(10, 8));
    EXPECT_TRUE(pumpUntil([&] { return !bar_->IsShown(); }));
    EXPECT_TRUE(selected_.empty());
}

TEST_F(FlagsBarTest, FlagClickHidesTheBarSelectsAndTellsTheMainWindow)
{
    // The bar has to be on the screen before the flag is clicked, or the pointer input would land
    // on whatever lies there instead.
    clickAt(*anchor_, wxPoint(10, 8));
    ASSERT_TRUE(pumpUntil([&] { return bar_->IsShownOnScreen(); }));
    TransparentBitmapButton* france = bar_->flag(i18n::COUNTRY_FR);
    ASSERT_NE(france, nullptr);
    clickAt(*france, wxPoint(10, 8));
    EXPECT_TRUE(pumpUntil([&] { return selected_ == std::vector<i18n::Country>{i18n::COUNTRY_FR}; }));
    EXPECT_FALSE(bar_->IsShown());
    EXPECT_TRUE(anchorShows(kFr));
}

} // namespace
} // namespace Vantor::test
