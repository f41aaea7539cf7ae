#pragma once

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/panel.h>

#include <vector>

namespace Vantor {

// Pages behind a row of skinned tab buttons (BTN_TABBEDPANE_ACTIVE,
// _INACTIVE, _HOVER), all the size of the active bitmap. The buttons are
// drawn by the pane itself; the pages are child windows of the pane.
class CustomTabbedPane : public wxPanel {
public:
    // A click on an inactive tab selected another page; travels up to the
    // parent like a command event, with the pane's id.
    class TabPanelChangedEvent : public wxCommandEvent {
    public:
        TabPanelChangedEvent(wxWindowID id, int index);
        int index() const { return index_; }
        wxEvent* Clone() const override { return new TabPanelChangedEvent(*this); }

    private:
        int index_;
    };

    // Where the tab row and the page area sit inside the pane.
    static constexpr int kTabsX = 11;
    static constexpr int kTabsY = 3;
    static constexpr int kTabGap = 2;
    static constexpr int kPageX = 6;
    static constexpr int kPageY = 28;
    // How much smaller than the pane the page area is.
    static constexpr int kPageMarginWidth = 11;
    static constexpr int kPageMarginHeight = 29;

    CustomTabbedPane(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize);

    // Takes page into the pane (a page of another parent moves here) and
    // gives its index (-1 for no page). The first page added is shown;
    // select shows this one.
    int addPage(wxWindow* page, const wxString& label, bool select = false);
    // Shows that page and hides the others, without an event; an index
    // without a page changes nothing.
    void selectPage(int index);
    void setLabel(int index, const wxString& label);
    // -1 while the pane has no page.
    int selectedPage() const { return selected_; }
    int pageCount() const { return static_cast<int>(tabs_.size()); }
    wxWindow* page(int index) const;

    // The tab button of a page and the area every page fills, in the pane's
    // client coordinates.
    wxRect tabRect(int index) const;
    wxRect pageArea() const;

    // What the paint handler shows, drawn into any device context the size
    // of the pane.
    void render(wxDC& dc);

private:
    struct Tab {
        wxWindow* page;
        wxString label;
    };

    wxSize tabSize() const;
    bool hasPage(int index) const;
    // The tab under a point of the client area, -1 when none.
    int tabAt(const wxPoint& point) const;
    void setHovered(int index);

    void onPaint(wxPaintEvent& event);
    void onSize(wxSizeEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onLeave(wxMouseEvent& event);

    wxBitmap active_;
    wxBitmap inactive_;
    wxBitmap hover_;
    std::vector<Tab> tabs_;
    int selected_ = -1;
    int hovered_ = -1;
};

wxDECLARE_EVENT(EVT_TAB_PANEL_CHANGED, CustomTabbedPane::TabPanelChangedEvent);

} // namespace Vantor
