/*
 * Checks the layout, drawing and page switching of the tabbed pane. addPages() fills it with plain
 * panels, and the tests then compare tab and page rectangles, read the pane's rendering or click
 * tabs with real pointer input. A handler on the parent panel collects the index of each change
 * event in told_, which tells a switch made by a click from one made in code.
 */
#include "WidgetFixture.h"

#include "ui/wx/component/CustomTabbedPane.h"

#include <vector>

namespace Vantor::test {
namespace {

const wxPoint kPanePosition(30, 20);
const wxSize kPaneSize(421, 190);

class CustomTabbedPaneTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // An id above wxID_HIGHEST stays clear of the ids wxWidgets defines itself.
        pane_ = new CustomTabbedPane(panel_, wxID_HIGHEST + 3, kPanePosition, kPaneSize);
        panel_->Bind(EVT_TAB_PANEL_CHANGED,
                     [this](CustomTabbedPane::TabPanelChangedEvent& event) { told_.push_back(event.index()); });
    }

    // Needs an empty pane, as addPage() is checked to return 0, 1, 2 and so on. The first page
    // gets selected without being asked for. The pane is the pages' wx parent and deletes them.
    std::vector<wxWindow*> addPages(int count)
    {
        std::vector<wxWindow*> pages;
        for (int index = 0; index < count; ++index) {
            pages.push_back(new wxPanel(pane_));
            EXPECT_EQ(pane_->addPage(pages.back(), wxString::Format("tab %d", index)), index);
        }
        pumpEvents();
        return pages;
    }

    CustomTabbedPane* pane_ = nullptr;
    std::vector<int> told_;
};

TEST_F(CustomTabbedPaneTest, TabButtonsSitInARowAtTheSkinsPlaces)
{
    addPages(3);
    const wxSize tab = TestSkin::size("BTN_TABBEDPANE_ACTIVE");
    // Tabs start at x 11 and repeat every 77 pixels, so they sit at 11, 88 and 165.
    const wxRect expected[] = {wxRect(wxPoint(11, 3), tab), wxRect(wxPoint(11 + 77, 3), tab),
                               wxRect(wxPoint(11 + 2 * 77, 3), tab)};
    const wxImage drawn = picture(*pane_);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(pane_->tabRect(index), expected[index]);
        const wxColour look = TestSkin::colour(index == 0 ? "BTN_TABBEDPANE_ACTIVE" : "BTN_TABBEDPANE_INACTIVE");
        EXPECT_EQ(pixelAt(drawn, expected[index].x + 1, expected[index].y + 1), look);
        EXPECT_EQ(pixelAt(drawn, expected[index].GetRight() - 1, expected[index].GetBottom() - 1), look);
    }
    // Column 86 lies between tabs 0 and 1. The expected colour is the panel's at (30 + 86, 20 +
    // 5), so red 116 and green 25; a pane that took the skin from its own corner would show 86 and
    // 5.
    EXPECT_EQ(pixelAt(drawn, 11 + 75, 5), PatternedPanel::at(kPanePosition + wxPoint(11 + 75, 5)))
        << "the skin shows in the gap between tabs";
}

TEST_F(CustomTabbedPaneTest, PagesFillTheAreaBelowTheTabsAndTheFirstIsShown)
{
    const std::vector<wxWindow*> pages = addPages(3);
    const wxRect area(6, 28, kPaneSize.x - 11, kPaneSize.y - 29);
    EXPECT_EQ(pane_->pageArea(), area);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(pages[index]->GetRect(), area);
        EXPECT_EQ(pages[index]->IsShown(), index == 0);
    }
    EXPECT_EQ(pane_->selectedPage(), 0);

    pane_->SetSize(wxSize(300, 150));
    pumpEvents();
    EXPECT_EQ(pages[2]->GetRect(), wxRect(6, 28, 300 - 11, 150 - 29)) << "the pages follow the pane's size";
}

TEST_F(CustomTabbedPaneTest, AddingASelectedPageShowsIt)
{
    const std::vector<wxWindow*> pages = addPages(2);
    auto* third = new wxPanel(pane_);
    EXPECT_EQ(pane_->addPage(third, "third", true), 2);
    EXPECT_EQ(pane_->selectedPage(), 2);
    EXPECT_TRUE(third->IsShown());
    EXPECT_FALSE(pages[0]->IsShown());
    EXPECT_TRUE(told_.empty()) << "only clicks send the event";
}

TEST_F(CustomTabbedPaneTest, ClickOnAnInactiveTabSelectsItAndTellsTheParent)
{
    const std::vector<wxWindow*> pages = addPages(3);
    clickAt(*pane_, pane_->tabRect(2).GetTopLeft() + wxPoint(5, 5));
    EXPECT_TRUE(pumpUntil([&] { return told_ == std::vector<int>{2}; }));
    EXPECT_EQ(pane_->selectedPage(), 2);
    EXPECT_TRUE(pages[2]->IsShown());
    EXPECT_FALSE(pages[0]->IsShown());

    clickAt(*pane_, pane_->tabRect(2).GetTopLeft() + wxPoint(5, 5));
    // With three pages, index 3 has no tab.
    clickAt(*pane_, pane_->tabRect(3).GetTopLeft() + wxPoint(5, 5));
    EXPECT_EQ(told_, std::vector<int>{2}) << "the active tab and a place without a tab send nothing";
}

TEST_F(CustomTabbedPaneTest, HoveredInactiveTabShowsTheHoverBitmap)
{
    addPages(2);
    // Tab 1 is the inactive one, as tab 0 was selected when it was added.
    moveTo(*pane_, pane_->tabRect(1).GetTopLeft() + wxPoint(5, 5));
    const wxPoint corner = pane_->tabRect(1).GetTopLeft() + wxPoint(1, 1);
    EXPECT_TRUE(pumpUntil(
        [&] { return pixelAt(picture(*pane_), corner.x, corner.y) == TestSkin::colour("BTN_TABBEDPANE_HOVER"); }));
}

TEST_F(CustomTabbedPaneTest, SelectAndLabelIgnoreIndexesWithoutPage)
{
    addPages(1);
    // Indexes past the end and below 0 both have to leave page 0 selected.
    pane_->selectPage(4);
    pane_->selectPage(-1);
    pane_->setLabel(4, "none");
    EXPECT_EQ(pane_->selectedPage(), 0);
    EXPECT_EQ(pane_->page(4), nullptr);
}

} // namespace
} // namespace Vantor::test
