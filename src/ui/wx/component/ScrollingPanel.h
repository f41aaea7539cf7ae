#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

namespace Vantor {

// A panel whose content (drawn by the derived class) may be taller than the
// panel: it is shown from a vertical offset, with a skinned scroll bar at
// the right (BTN_SCROLLBAR_UP_DEFAULT, BTN_SCROLLBAR_DOWN_DEFAULT, the thumb
// THUMB_TABBEDPANE) only while the content is taller than the panel. The
// scroll buttons move by a step, the track beside the thumb by a page, the
// thumb can be dragged, and the mouse wheel scrolls.
class ScrollingPanel : public wxPanel {
public:
    static constexpr int kScrollStep = 20;

    ScrollingPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize);

    // Content pixels above the visible area.
    int offset() const { return offset_; }
    // Held within 0..(content height - visible height).
    void scrollTo(int offset);
    void scrollBy(int delta) { scrollTo(offset_ + delta); }

    bool scrollBarShown() const;
    // In client coordinates; empty while the bar is hidden.
    wxRect scrollBarArea() const;
    wxRect upButtonArea() const;
    wxRect downButtonArea() const;
    wxRect thumbArea() const;
    // Where the content shows: the client area less the shown scroll bar.
    wxRect contentArea() const;

    // What the paint handler shows, drawn into any device context the size
    // of the panel.
    void render(wxDC& dc);

    virtual int contentHeight() const = 0;

protected:
    // Draws the content so that content line y lands on client line
    // y - offset(); dc is clipped to area (contentArea()), which the
    // background colour already fills.
    virtual void drawContent(wxDC& dc, const wxRect& area) = 0;
    // A press on the content at a point of the client area.
    virtual void onContentPress(const wxPoint& point) = 0;
    // Call after the content height changed: keeps the offset within the
    // new content and repaints.
    void contentChanged();

private:
    int maximumOffset() const;
    int scrollBarWidth() const;
    void drawScrollBar(wxDC& dc);
    // Moves the thumb's top to the track line y (client coordinates).
    void dragThumbTo(int y);

    void onPaint(wxPaintEvent& event);
    void onSize(wxSizeEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onLeave(wxMouseEvent& event);
    void onWheel(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);

    wxBitmap up_;
    wxBitmap down_;
    wxBitmap thumb_;
    int offset_ = 0;
    // Where in the thumb the dragging press was; -1 when not dragging.
    int dragGrip_ = -1;
};

} // namespace Vantor
