/*
 * Fills a list with solid-coloured entries of chosen heights and checks where they are drawn,
 * which entry a click reaches and how the scroll bar behaves. Colours are read from a fresh
 * rendering into a bitmap, while clicks, hovers and drags are real pointer input whose result
 * comes back through the listener. An entry's number sets both its colour and what a click
 * records, so a test can tell entries apart either way.
 */
#include "WidgetFixture.h"

#include "ui/wx/component/CustomList.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Vantor::test {
namespace {

// An entry of a given height that the renderer paints in one colour.
struct Entry : ListData {
    Entry(int number, int height) : number(number), height(height) {}
    int number;
    int height;

    // A colour per entry; white is the highlight.
    wxColour colour() const { return wxColour(20 + 10 * number, 60, 90); }
};

const wxColour kHighlight(255, 255, 255);
const wxColour kListBackground(0, 0, 60);

class SolidRenderer : public ListDataRenderer<Entry> {
public:
    int height(const Entry& entry) override { return entry.height; }
    void draw(wxDC& dc, const wxRect& area, const Entry& entry, bool highlighted) override
    {
        // With an opaque pen the rectangle would get an outline, and tests that read an entry's
        // edge rows, such as row 19 of a 20 pixel entry, would see the pen's colour instead.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(highlighted ? kHighlight : entry.colour()));
        dc.DrawRectangle(area);
    }
};

class Clicks : public ListDataEventListener<Entry> {
public:
    void onClick(const Entry& entry) override { numbers.push_back(entry.number); }
    std::vector<int> numbers;
};

const wxPoint kListPosition(50, 40);
const wxSize kListSize(200, 100);

class CustomListTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        list_ = new CustomList<Entry>(panel_, wxID_ANY, kListPosition, kListSize);
        list_->SetBackgroundColour(kListBackground);
        list_->setRenderer(std::make_unique<SolidRenderer>());
        list_->setListener(&clicks_);
    }

    // Numbers the entries from 0 on each call and does not empty the list first, so a second call
    // needs clear() before it or numbers repeat.
    void fill(const std::vector<int>& heights)
    {
        for (size_t index = 0; index < heights.size(); ++index)
            list_->add(Entry(static_cast<int>(index), heights[index]));
        list_->redraw();
        pumpEvents();
    }

    // Renders the whole list anew for each pixel, so the answer is the list's present state and
    // does not depend on a paint event.
    wxColour shownAt(int x, int y) { return pixelAt(picture(*list_), x, y); }

    CustomList<Entry>* list_ = nullptr;
    Clicks clicks_;
};

struct HeightCase {
    const char* name;
    std::vector<int> heights;
    int spacing;
    int contentHeight;
};

class CustomListHeightTest : public CustomListTest, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(CustomListHeightTest, ContentIsTheEntriesPlusSpacingBetweenThem)
{
    const HeightCase& c = GetParam();
    list_->setSpacing(c.spacing);
    fill(c.heights);
    EXPECT_EQ(list_->contentHeight(), c.contentHeight);
    EXPECT_EQ(list_->scrollBarShown(), c.contentHeight > kListSize.y);
}

// Spacing counts between entries, so {20, 30, 10} with spacing 4 gives 60 + 2 * 4 = 68. The bar is
// due from one pixel over the list's height of 100: 50 + 49 + 1 fits exactly, 50 + 50 + 1 does
// not.
const HeightCase kHeightCases[] = {
    {"NoEntries", {}, 1, 0},
    {"OneEntryAddsNoSpacing", {20}, 5, 20},
    {"DefaultSpacing", {20, 30, 10}, 1, 62},
    {"SpacingTimesGaps", {20, 30, 10}, 4, 68},
    {"NoSpacing", {20, 30}, 0, 50},
    {"ExactlyTheHeightNeedsNoBar", {50, 49}, 1, 100},
    {"OnePixelTallerNeedsTheBar", {50, 50}, 1, 101},
};

// The case name becomes the test's suffix, so googletest needs it unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Contents, CustomListHeightTest, ::testing::ValuesIn(kHeightCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CustomListTest, DefaultSpacingIsOneBlackBandBelowEachEntry)
{
    // Entry 0 covers rows 0 to 19, row 20 is spacing, entry 1 covers rows 21 to 50 and row 51 is
    // spacing again. That last band is drawn but not counted, so the content height is 51 and not
    // 52.
    fill({20, 30});
    EXPECT_EQ(list_->contentHeight(), 51);
    EXPECT_EQ(shownAt(10, 19), Entry(0, 0).colour());
    EXPECT_EQ(shownAt(10, 20), *wxBLACK);
    EXPECT_EQ(shownAt(10, 21), Entry(1, 0).colour());
    EXPECT_EQ(shownAt(10, 51), *wxBLACK) << "also below the last entry";
    EXPECT_EQ(shownAt(10, 52), kListBackground);
}

TEST_F(CustomListTest, ContentHeightFollowsClearAndAdd)
{
    fill({20, 30});
    list_->clear();
    EXPECT_EQ(list_->contentHeight(), 0);
    list_->add(Entry(0, 15));
    EXPECT_EQ(list_->contentHeight(), 15);
}

struct ClickCase {
    const char* name;
    int y;
    std::vector<int> told;
};

class CustomListClickTest : public CustomListTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(CustomListClickTest, ClickTellsTheListenerTheEntryUnderIt)
{
    const ClickCase& c = GetParam();
    list_->setSpacing(5);
    fill({20, 30});
    clickAt(*list_, wxPoint(30, c.y));
    pumpEvents();
    EXPECT_EQ(clicks_.numbers, c.told);
}

// With heights 20 and 30 and spacing 5, entry 0 covers rows 0 to 19, the gap 20 to 24 and entry 1
// rows 25 to 54. An empty told means that no entry may be reported.
const ClickCase kClickCases[] = {
    {"FirstEntry", 5, {0}},
    {"FirstEntrysLastLine", 19, {0}},
    {"SpacingBetweenEntries", 22, {}},
    {"SecondEntry", 25, {1}},
    {"SecondEntrysLastLine", 54, {1}},
    {"BelowTheLastEntry", 56, {}},
    {"FarBelowTheLastEntry", 90, {}},
};

INSTANTIATE_TEST_SUITE_P(Places, CustomListClickTest, ::testing::ValuesIn(kClickCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CustomListTest, ClickOnAScrolledListCountsTheOffset)
{
    fill({30, 30, 30, 30, 30});
    // Five entries make 154 pixels, so offsets up to 54 are possible and 40 is kept. The click at
    // 5 is then content row 45, within entry 1's rows 31 to 60; without the offset it would hit
    // entry 0.
    list_->scrollTo(40);
    ASSERT_EQ(list_->offset(), 40);
    clickAt(*list_, wxPoint(30, 5));
    EXPECT_TRUE(pumpUntil([&] { return clicks_.numbers == std::vector<int>{1}; }));
}

TEST_F(CustomListTest, HighlightsTheEntryUnderThePointer)
{
    fill({20, 20, 20});
    moveTo(*list_, wxPoint(30, 30));
    EXPECT_TRUE(pumpUntil([&] { return shownAt(10, 30) == kHighlight; }));
    EXPECT_EQ(shownAt(10, 5), Entry(0, 0).colour());
    EXPECT_EQ(shownAt(10, 50), Entry(2, 0).colour());

    parkPointer();
    EXPECT_EQ(shownAt(10, 30), Entry(1, 0).colour()) << "nothing highlighted once the pointer is gone";
}

TEST_F(CustomListTest, ScrollBarAppearsWhenTallerAndGoesAgain)
{
    const int barX = kListSize.x - 6;
    const wxColour up = TestSkin::colour("BTN_SCROLLBAR_UP_DEFAULT");
    // Three entries make 92 pixels and fit into 100; the fourth makes 123.
    fill({30, 30, 30});
    EXPECT_FALSE(list_->scrollBarShown());
    EXPECT_NE(shownAt(barX, 2), up);
    EXPECT_EQ(list_->contentArea().width, kListSize.x);

    list_->add(Entry(3, 30));
    list_->redraw();
    EXPECT_TRUE(list_->scrollBarShown());
    EXPECT_EQ(list_->scrollBarArea(), wxRect(kListSize.x - 12, 0, 12, kListSize.y));
    EXPECT_EQ(list_->contentArea().width, kListSize.x - 12);
    EXPECT_EQ(shownAt(barX, 2), up);
    EXPECT_EQ(shownAt(barX, kListSize.y - 2), TestSkin::colour("BTN_SCROLLBAR_DOWN_DEFAULT"));
    EXPECT_EQ(shownAt(barX, 15), TestSkin::colour("THUMB_TABBEDPANE")) << "the thumb at the top";

    // No redraw() follows, so clear() itself has to hide the bar and reset the offset.
    list_->clear();
    EXPECT_FALSE(list_->scrollBarShown());
    EXPECT_EQ(list_->offset(), 0);
    EXPECT_EQ(shownAt(barX, 2), kListBackground);
}

TEST_F(CustomListTest, ScrollButtonsMoveTheOffsetAndTheThumbFollows)
{
    fill({30, 30, 30, 30, 30, 30});
    const int maximum = list_->contentHeight() - kListSize.y;
    const wxRect top = list_->thumbArea();
    clickAt(*list_, list_->downButtonArea().GetTopLeft() + wxPoint(2, 2));
    EXPECT_EQ(list_->offset(), ScrollingPanel::kScrollStep);
    EXPECT_GT(list_->thumbArea().y, top.y);
    EXPECT_TRUE(clicks_.numbers.empty()) << "a press on the bar is not a press on an entry";

    list_->scrollTo(maximum + 50);
    EXPECT_EQ(list_->offset(), maximum) << "held at the end of the content";
    // GetBottom() is the last row inside the rectangle, so one more is the first row after the
    // thumb.
    EXPECT_EQ(list_->thumbArea().GetBottom() + 1, list_->downButtonArea().y) << "the thumb at the bottom";
    clickAt(*list_, list_->upButtonArea().GetTopLeft() + wxPoint(2, 2));
    EXPECT_EQ(list_->offset(), maximum - ScrollingPanel::kScrollStep);
}

TEST_F(CustomListTest, DraggingTheThumbScrollsAndTheTrackPagesByTheVisibleHeight)
{
    fill({30, 30, 30, 30, 30, 30, 30, 30});
    const wxRect thumb = list_->thumbArea();
    moveTo(*list_, thumb.GetTopLeft() + wxPoint(3, 3));
    // Press, move and release are sent apart so that the move happens with the button held. The
    // thumb is gripped 3 pixels in and pulled 20 down, so its top should move by 20, give or take
    // one.
    simulator_.MouseDown();
    pumpEvents();
    moveTo(*list_, thumb.GetTopLeft() + wxPoint(3, 23));
    simulator_.MouseUp();
    pumpEvents();
    EXPECT_TRUE(pumpUntil([&] { return std::abs(list_->thumbArea().y - (thumb.y + 20)) <= 1; }))
        << "the thumb follows the pointer, at " << list_->thumbArea().y;
    EXPECT_GT(list_->offset(), 0);
    EXPECT_TRUE(clicks_.numbers.empty());

    // Eight entries make 247 pixels, so a page of 100 from the top stays below the largest offset
    // of 147 and is not cut short.
    list_->scrollTo(0);
    clickAt(*list_, wxPoint(list_->thumbArea().x + 3, list_->downButtonArea().y - 2));
    EXPECT_EQ(list_->offset(), kListSize.y) << "a press on the track below the thumb";
}

TEST_F(CustomListTest, TheBarsStripIsContentWhileTheBarIsHidden)
{
    // Four entries make 123 pixels and show the bar, which takes the click. With a single entry
    // the bar is gone and the same point lies on entry 0.
    fill({30, 30, 30, 30});
    const wxPoint strip(kListSize.x - 4, 15);
    clickAt(*list_, strip);
    EXPECT_TRUE(clicks_.numbers.empty());

    list_->clear();
    fill({30});
    clickAt(*list_, strip);
    EXPECT_TRUE(pumpUntil([&] { return clicks_.numbers == std::vector<int>{0}; }));
}

TEST_F(CustomListTest, ListenerMayRefillTheListWhileTold)
{
    class Refilling : public ListDataEventListener<Entry> {
    public:
        explicit Refilling(CustomList<Entry>& list) : list_(list) {}
        void onClick(const Entry& entry) override
        {
            // The entry is read after clear(), so the reference passed to onClick has to stay
            // valid although the list has just dropped its entries.
            list_.clear();
            told = entry.number;
            list_.add(Entry(9, 10));
        }
        int told = -1;

    private:
        CustomList<Entry>& list_;
    };
    Refilling listener(*list_);
    list_->setListener(&listener);
    fill({30, 30});
    clickAt(*list_, wxPoint(20, 40));
    EXPECT_TRUE(pumpUntil([&] { return listener.told == 1; }));
}

} // namespace
} // namespace Vantor::test
