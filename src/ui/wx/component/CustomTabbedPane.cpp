/*
 * Shows one child window at a time below a row of tabs that are painted, not child controls.
 * tabRect is the one source of tab positions, used for drawing, partial repaints and finding the
 * tab under the pointer, so these agree. A press on another tab switches the page through
 * selectPage and then tells the listeners with an event; hovering only changes how a tab is drawn.
 */
#include "ui/wx/component/CustomTabbedPane.h"

#include "ui/wx/ResourcesManager.h"
#include "ui/wx/SkinResources.h"
#include "ui/wx/component/SkinnedBackground.h"

#include <wx/dcbuffer.h>

#include <algorithm>

namespace Vantor {

wxDEFINE_EVENT(EVT_TAB_PANEL_CHANGED, CustomTabbedPane::TabPanelChangedEvent);

namespace {

// The skin's tab size, for a skin that lacks the active bitmap.
const wxSize kFallbackTabSize(75, 20);

} // namespace

CustomTabbedPane::TabPanelChangedEvent::TabPanelChangedEvent(wxWindowID id, int index)
    : wxCommandEvent(EVT_TAB_PANEL_CHANGED, id)
    , index_(index)
{
    // The index is also stored as the command event's integer, so a handler that takes a plain
    // wxCommandEvent can read it with GetInt.
    SetInt(index);
}

CustomTabbedPane::CustomTabbedPane(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size)
    : wxPanel(parent, id, position, size, wxBORDER_NONE)
    , active_(skinBitmap("BTN_TABBEDPANE_ACTIVE"))
    , inactive_(skinBitmap("BTN_TABBEDPANE_INACTIVE"))
    , hover_(skinBitmap("BTN_TABBEDPANE_HOVER"))
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(ResourcesManager::font());
    Bind(wxEVT_PAINT, &CustomTabbedPane::onPaint, this);
    Bind(wxEVT_SIZE, &CustomTabbedPane::onSize, this);
    Bind(wxEVT_LEFT_DOWN, &CustomTabbedPane::onLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CustomTabbedPane::onLeftDown, this);
    Bind(wxEVT_MOTION, &CustomTabbedPane::onMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &CustomTabbedPane::onLeave, this);
}

// Returns the new page's index, or -1 for a null page. The tab holds a bare pointer while the page
// becomes a child window of the pane, so the page must live as long as its tab.
int CustomTabbedPane::addPage(wxWindow* page, const wxString& label, bool select)
{
    if (page == nullptr)
        return -1;
    // pageArea is in this pane's coordinates, so the page has to be its child before it is placed.
    if (page->GetParent() != this)
        page->Reparent(this);
    page->SetSize(pageArea());
    // Hidden first, or an unselected page would lie over the selected one.
    page->Hide();
    tabs_.push_back({page, label});
    const int index = pageCount() - 1;
    // While nothing is selected the new page is taken whatever select says.
    if (select || selected_ < 0)
        selectPage(index);
    Refresh();
    return index;
}

// Sends no event: a change made by the program is silent, and only a press on a tab is announced.
// An index without a page leaves the selection alone.
void CustomTabbedPane::selectPage(int index)
{
    if (!hasPage(index))
        return;
    selected_ = index;
    for (int other = 0; other < pageCount(); ++other)
        tabs_[other].page->Show(other == index);
    Refresh();
}

void CustomTabbedPane::setLabel(int index, const wxString& label)
{
    if (!hasPage(index))
        return;
    tabs_[index].label = label;
    RefreshRect(tabRect(index));
}

wxWindow* CustomTabbedPane::page(int index) const
{
    return hasPage(index) ? tabs_[index].page : nullptr;
}

wxRect CustomTabbedPane::tabRect(int index) const
{
    const wxSize size = tabSize();
    // With the fallback size of 75 x 20, tab 2 starts at kTabsX + 2 * (75 + kTabGap).
    return wxRect(wxPoint(kTabsX + index * (size.x + kTabGap), kTabsY), size);
}

wxRect CustomTabbedPane::pageArea() const
{
    const wxSize size = GetClientSize();
    // A pane smaller than its margins gives an empty area, not a negative size.
    return wxRect(kPageX, kPageY, std::max(0, size.x - kPageMarginWidth), std::max(0, size.y - kPageMarginHeight));
}

void CustomTabbedPane::render(wxDC& dc)
{
    SkinnedBackground::drawBehind(*this, dc);
    dc.SetFont(GetFont());
    dc.SetTextForeground(*wxWHITE);
    for (int index = 0; index < pageCount(); ++index) {
        const wxRect area = tabRect(index);
        // The selected tab keeps its active look under the pointer; without a hover bitmap a
        // pointed tab looks inactive.
        const wxBitmap& look = index == selected_ ? active_ : (index == hovered_ && hover_.IsOk() ? hover_ : inactive_);
        if (look.IsOk())
            dc.DrawBitmap(look, area.GetTopLeft(), true);
        dc.DrawLabel(tabs_[index].label, area, wxALIGN_CENTER);
    }
}

wxSize CustomTabbedPane::tabSize() const
{
    // The active bitmap sets the size for every tab, whichever bitmap is drawn in it.
    return active_.IsOk() ? active_.GetSize() : kFallbackTabSize;
}

bool CustomTabbedPane::hasPage(int index) const
{
    return index >= 0 && index < pageCount();
}

int CustomTabbedPane::tabAt(const wxPoint& point) const
{
    for (int index = 0; index < pageCount(); ++index) {
        if (tabRect(index).Contains(point))
            return index;
    }
    // Gaps between tabs and the page area belong to no tab.
    return -1;
}

void CustomTabbedPane::setHovered(int index)
{
    if (index == hovered_)
        return;
    hovered_ = index;
    Refresh();
}

void CustomTabbedPane::onPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    render(dc);
}

void CustomTabbedPane::onSize(wxSizeEvent& event)
{
    for (const Tab& tab : tabs_)
        tab.page->SetSize(pageArea());
    Refresh();
    // Skipped so that the toolkit's own size handling still runs.
    event.Skip();
}

void CustomTabbedPane::onLeftDown(wxMouseEvent& event)
{
    const int index = tabAt(event.GetPosition());
    // A press on the selected tab or beside the tabs changes nothing and sends no event.
    if (index < 0 || index == selected_)
        return;
    // The page is switched first, so handlers of the event already find the new one showing.
    selectPage(index);
    TabPanelChangedEvent changed(GetId(), index);
    changed.SetEventObject(this);
    HandleWindowEvent(changed);
}

void CustomTabbedPane::onMotion(wxMouseEvent& event)
{
    setHovered(tabAt(event.GetPosition()));
}

void CustomTabbedPane::onLeave(wxMouseEvent&)
{
    setHovered(-1);
}

} // namespace Vantor
