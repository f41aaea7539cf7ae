/*
 * Checks how the progress bar turns a value and a maximum into a filled width and a percentage,
 * and what it paints from them. The skin's bitmaps supply the sizes and the two colours to compare
 * with. Most drawing tests read a rendering in memory, while the last reads the real screen and so
 * has to wait for the paint. Text is checked by counting nearly black and nearly white pixels, as
 * glyph shapes depend on the font.
 */
#include "WidgetFixture.h"

#include "ui/wx/component/CustomProgressBar.h"

#include <string>

namespace Vantor::test {
namespace {

const wxPoint kBarPosition(20, 30);
// A row of the track that the percentage, right of the track, leaves alone.
constexpr int kProbeY = CustomProgressBar::kTrackY + 1;

class CustomProgressBarTest : public WidgetTest {
protected:
    CustomProgressBar* makeBar()
    {
        // The panel is the bar's wx parent and deletes it, so the tests do not.
        auto* bar = new CustomProgressBar(panel_, wxID_ANY, kBarPosition);
        pumpEvents();
        return bar;
    }
    static wxColour background() { return TestSkin::colour("PROGRESSBAR_BACKGROUND"); }
    static wxColour filling() { return TestSkin::colour("PROGRESSBAR_FILLING"); }
};

TEST_F(CustomProgressBarTest, TakesTheBackgroundsSizeAndTheFillingsWidth)
{
    auto* bar = makeBar();
    EXPECT_EQ(bar->GetSize(), TestSkin::size("PROGRESSBAR_BACKGROUND"));
    EXPECT_EQ(bar->innerWidth(), TestSkin::size("PROGRESSBAR_FILLING").x);
}

struct FillCase {
    const char* name;
    int maximum;
    int value;
    int filled;
    int percent;
};

class CustomProgressBarFillTest : public CustomProgressBarTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(CustomProgressBarFillTest, FillsValueTimesInnerWidthOverMaximum)
{
    const FillCase& c = GetParam();
    auto* bar = makeBar();
    // The range comes before the value, so the value meets its own maximum and not the one the bar
    // starts with.
    bar->setRange(c.maximum);
    bar->setValue(c.value);
    EXPECT_EQ(bar->filledWidth(), c.filled);
    EXPECT_EQ(bar->percentage(), c.percent);

    const wxImage drawn = picture(*bar);
    const int trackX = CustomProgressBar::kTrackX;
    EXPECT_EQ(pixelAt(drawn, 1, kProbeY), background()) << "the frame around the track";
    EXPECT_EQ(pixelAt(drawn, trackX, CustomProgressBar::kTrackY - 1), background());
    // With nothing filled, trackX + filled - 1 would be a frame column, so these checks need at
    // least one filled column. The filled rows are kTrackY to kTrackY + 12.
    if (c.filled > 0) {
        EXPECT_EQ(pixelAt(drawn, trackX, kProbeY), filling());
        EXPECT_EQ(pixelAt(drawn, trackX + c.filled - 1, kProbeY), filling()) << "the filling's last column";
        EXPECT_EQ(pixelAt(drawn, trackX + c.filled - 1, CustomProgressBar::kTrackY + 12), filling());
        EXPECT_EQ(pixelAt(drawn, trackX + c.filled - 1, CustomProgressBar::kTrackY + 13), background())
            << "13 pixels high";
    }
    EXPECT_EQ(pixelAt(drawn, trackX + c.filled, kProbeY), background()) << "nothing beyond the filled width";
}

// The width is value * 483 / maximum, rounded down: 50 of 100 gives 241 from 241.5. A value
// outside the range counts as its nearer end, and a maximum of 0 gives an empty bar. In the large
// case the product is about 966 billion, beyond 32 bits, and still has to come out as 482.
const FillCase kFillCases[] = {
    {"Empty", 100, 0, 0, 0},
    {"Half", 100, 50, 241, 50},
    {"Full", 100, 100, 483, 100},
    {"LessThanAPixel", 1000, 1, 0, 0},
    {"OnePixel", 483, 1, 1, 0},
    {"MaximumZero", 0, 7, 0, 0},
    {"AboveMaximumIsFull", 100, 150, 483, 100},
    {"NegativeIsEmpty", 100, -5, 0, 0},
    {"LargeRangeDoesNotOverflow", 2000000000, 1999999999, 482, 99},
};

INSTANTIATE_TEST_SUITE_P(Values, CustomProgressBarFillTest, ::testing::ValuesIn(kFillCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CustomProgressBarTest, SmallerRangeHoldsTheValue)
{
    auto* bar = makeBar();
    bar->setValue(80);
    bar->setRange(40);
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(bar->filledWidth(), bar->innerWidth());
}

// How many pixels in columns [from, to) of the track's rows are nearly
// black and nearly white.
struct Ink {
    int black = 0;
    int white = 0;
};

// The column range is half-open, so the ranges on both sides of an edge share no pixel. The
// track's own colours must be near neither black nor white, or they would count as ink.
Ink inkIn(const wxImage& image, int from, int to)
{
    Ink ink;
    for (int y = CustomProgressBar::kTrackY; y < CustomProgressBar::kTrackY + CustomProgressBar::kTrackHeight; ++y) {
        for (int x = from; x < to; ++x) {
            const wxColour colour = pixelAt(image, x, y);
            ink.black += near(colour, *wxBLACK, 40) ? 1 : 0;
            ink.white += near(colour, *wxWHITE, 40) ? 1 : 0;
        }
    }
    return ink;
}

TEST_F(CustomProgressBarTest, TextIsBlackOverTheFillingAndWhiteBeyondIt)
{
    auto* bar = makeBar();
    // Long enough to cross the edge of the filling, so both sides have glyphs to count.
    bar->setText("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
    bar->setValue(50);
    const int edge = CustomProgressBar::kTrackX + bar->filledWidth();
    const wxImage drawn = picture(*bar);
    const Ink over = inkIn(drawn, CustomProgressBar::kTrackX, edge);
    const Ink beyond = inkIn(drawn, edge, CustomProgressBar::kTrackX + bar->innerWidth());
    EXPECT_GT(over.black, 20);
    EXPECT_EQ(over.white, 0);
    EXPECT_GT(beyond.white, 20);
    EXPECT_EQ(beyond.black, 0);
}

TEST_F(CustomProgressBarTest, PercentageIsWhiteRightOfTheTrack)
{
    auto* bar = makeBar();
    bar->setValue(100);
    const wxImage drawn = picture(*bar);
    const int trackEnd = CustomProgressBar::kTrackX + bar->innerWidth();
    EXPECT_GT(inkIn(drawn, trackEnd, bar->GetSize().x).white, 10);
    EXPECT_EQ(inkIn(drawn, CustomProgressBar::kTrackX, trackEnd).white, 0) << "no text given, none drawn";
}

TEST_F(CustomProgressBarTest, ScreenShowsTheFilling)
{
    auto* bar = makeBar();
    bar->setValue(25);
    const wxRect area(bar->GetScreenPosition(), bar->GetSize());
    // Kept outside the lambda so that the last capture is still there for the check after the
    // wait.
    wxImage screen;
    // The X server shows the paint once the toolkit has flushed it.
    EXPECT_TRUE(pumpUntil([&] {
        screen = captureScreen(area, artifactsDirectory() / "progress-bar.png");
        return near(pixelAt(screen, CustomProgressBar::kTrackX + 10, kProbeY), filling());
    }));
    // A quarter of 483 is 120 pixels, so column 10 is filled and column 200 is not.
    EXPECT_TRUE(near(pixelAt(screen, CustomProgressBar::kTrackX + 200, kProbeY), background()));
}

} // namespace
} // namespace Vantor::test
