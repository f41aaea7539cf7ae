/*
 * Turns one number, the scroll offset, into everything the panel shows. The button, thumb and
 * content areas are computed afresh from the client size, the content height and that offset, so
 * painting and hit testing agree without stored rectangles. Buttons, track, wheel and thumb
 * dragging all end in scrollTo, which clamps the offset and repaints. A derived class supplies the
 * height and the drawing, and calls contentChanged when the height changes.
 */
#include "ui/wx/component/ScrollingPanel.h"

#include "ui/wx/SkinResources.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cstdint>

namespace Vantor {

namespace {

// The skin's sizes, for a skin that lacks a scroll bar bitmap.
const wxSize kFallbackButtonSize(12, 10);
const wxSize kFallbackThumbSize(10, 21);

// A missing bitmap still gets an area, so its part of the bar takes presses although drawIfOk
// paints nothing there.
wxSize sizeOr(const wxBitmap& bitmap, const wxSize& fallback)
{
    return bitmap.IsOk() ? bitmap.GetSize() : fallback;
}

void drawIfOk(wxDC& dc, const wxBitmap& bitmap, const wxRect& area)
{
    if (bitmap.IsOk())
        dc.DrawBitmap(bitmap, area.GetTopLeft(), true);
}

} // namespace

ScrollingPanel::ScrollingPanel(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size)
    : wxPanel(parent, id, position, size, wxBORDER_NONE)
    , up_(skinBitmap("BTN_SCROLLBAR_UP_DEFAULT"))
    , down_(skinBitmap("BTN_SCROLLBAR_DOWN_DEFAULT"))
    , thumb_(skinBitmap("THUMB_TABBEDPANE"))
{
    // Required by the buffered paint handler, which covers the whole client area itself; a
    // separate background erase would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ScrollingPanel::onPaint, this);
    Bind(wxEVT_SIZE, &ScrollingPanel::onSize, this);
    Bind(wxEVT_LEFT_DOWN, &ScrollingPanel::onLeftDown, this);
    // The second press of a quick pair arrives as a double click; without this binding, rapid
    // clicks on a scroll button would lose steps.
    Bind(wxEVT_LEFT_DCLICK, &ScrollingPanel::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &ScrollingPanel::onLeftUp, this);
    Bind(wxEVT_MOTION, &ScrollingPanel::onMotion, this);
    Bind(wxEVT_MOUSEWHEEL, &ScrollingPanel::onWheel, this);
    Bind(wxEVT_LEAVE_WINDOW, &ScrollingPanel::onLeave, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &ScrollingPanel::onCaptureLost, this);
}

void ScrollingPanel::scrollTo(int offset)
{
    const int held = std::clamp(offset, 0, maximumOffset());
    if (held == offset_)
        return;
    offset_ = held;
    Refresh();
}

bool ScrollingPanel::scrollBarShown() const
{
    return contentHeight() > GetClientSize().y;
}

wxRect ScrollingPanel::scrollBarArea() const
{
    if (!scrollBarShown())
        return wxRect();
    const wxSize size = GetClientSize();
    const int width = scrollBarWidth();
    return wxRect(size.x - width, 0, width, size.y);
}

wxRect ScrollingPanel::upButtonArea() const
{
    const wxRect bar = scrollBarArea();
    if (bar.IsEmpty())
        return wxRect();
    const wxSize size = sizeOr(up_, kFallbackButtonSize);
    return wxRect(wxPoint(bar.x + (bar.width - size.x) / 2, bar.y), size);
}

wxRect ScrollingPanel::downButtonArea() const
{
    const wxRect bar = scrollBarArea();
    if (bar.IsEmpty())
        return wxRect();
    const wxSize size = sizeOr(down_, kFallbackButtonSize);
    // GetBottom is the last row inside the bar, hence the + 1: a bar 100 high with a button 10
    // high puts the button at 99 + 1 - 10 = 90.
    return wxRect(wxPoint(bar.x + (bar.width - size.x) / 2, bar.GetBottom() + 1 - size.y), size);
}

wxRect ScrollingPanel::thumbArea() const
{
    const wxRect bar = scrollBarArea();
    if (bar.IsEmpty())
        return wxRect();
    const int trackTop = upButtonArea().GetBottom() + 1;
    const int trackHeight = std::max(0, downButtonArea().y - trackTop);
    const wxSize size = sizeOr(thumb_, kFallbackThumbSize);
    // A short track shrinks the thumb, down to nothing, rather than letting it cover the buttons.
    const int height = std::min(size.y, trackHeight);
    const int travel = trackHeight - height;
    const int maximum = maximumOffset();
    // The offset's share of the maximum becomes the same share of the travel: travel 50, offset 7
    // and maximum 33 give 10 pixels. The product is taken in 64 bits so that tall content cannot
    // overflow it.
    const int y = trackTop + (maximum == 0 ? 0 : static_cast<int>(int64_t{travel} * offset_ / maximum));
    return wxRect(bar.x + (bar.width - size.x) / 2, y, size.x, height);
}

wxRect ScrollingPanel::contentArea() const
{
    const wxSize size = GetClientSize();
    return wxRect(0, 0, size.x - scrollBarArea().width, size.y);
}

void ScrollingPanel::render(wxDC& dc)
{
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    {
        const wxRect area = contentArea();
        // The clip ends with this block; the scroll bar drawn afterwards lies outside it.
        wxDCClipper clip(dc, area);
        drawContent(dc, area);
    }
    drawScrollBar(dc);
}

void ScrollingPanel::contentChanged()
{
    // scrollTo repaints only when the offset moves; the content changed
    // either way.
    scrollTo(offset_);
    Refresh();
}

int ScrollingPanel::maximumOffset() const
{
    // Content of 250 in a panel of 100 scrolls by at most 150; content that fits gives 0.
    return std::max(0, contentHeight() - GetClientSize().y);
}

int ScrollingPanel::scrollBarWidth() const
{
    const int buttons = std::max(sizeOr(up_, kFallbackButtonSize).x, sizeOr(down_, kFallbackButtonSize).x);
    return std::max(buttons, sizeOr(thumb_, kFallbackThumbSize).x);
}

void ScrollingPanel::drawScrollBar(wxDC& dc)
{
    if (!scrollBarShown())
        return;
    drawIfOk(dc, up_, upButtonArea());
    drawIfOk(dc, down_, downButtonArea());
    drawIfOk(dc, thumb_, thumbArea());
}

void ScrollingPanel::dragThumbTo(int y)
{
    const int trackTop = upButtonArea().GetBottom() + 1;
    // No travel means the thumb fills the track, and the division below would be by zero.
    const int travel = downButtonArea().y - trackTop - thumbArea().height;
    if (travel <= 0)
        return;
    // Rounded to the nearest line, so that the thumb lands where it is
    // dropped rather than a pixel above.
    const int64_t scaled = int64_t{y - trackTop} * maximumOffset();
    // With travel 50 and maximum 33, a thumb 10 pixels down gives (660 + 50) / 100 = 7, which
    // thumbArea maps back to 10; truncating to 6 would map to 9. A pointer beyond the track is
    // left to scrollTo's clamp.
    scrollTo(static_cast<int>((2 * scaled + travel) / (2 * travel)));
}

void ScrollingPanel::onPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    render(dc);
}

void ScrollingPanel::onSize(wxSizeEvent& event)
{
    // A taller panel lowers the maximum: content of 250 at offset 150 must fall back to 50 when
    // the height grows from 100 to 200.
    contentChanged();
    event.Skip();
}

void ScrollingPanel::onLeftDown(wxMouseEvent& event)
{
    const wxPoint point = event.GetPosition();
    // A hidden bar takes no presses: its strip is content then.
    if (!scrollBarArea().Contains(point)) {
        onContentPress(point);
        return;
    }
    const wxRect thumb = thumbArea();
    if (upButtonArea().Contains(point))
        scrollBy(-kScrollStep);
    else if (downButtonArea().Contains(point))
        scrollBy(kScrollStep);
    else if (thumb.Contains(point)) {
        // Remembers the grip so that the thumb does not jump its top to the pointer when the drag
        // begins.
        dragGrip_ = point.y - thumb.y;
        if (!HasCapture())
            CaptureMouse();
    } else
        scrollBy(point.y < thumb.y ? -contentArea().height : contentArea().height);
}

void ScrollingPanel::onLeftUp(wxMouseEvent&)
{
    // Runs for each release, also one that began on the content, so capture is checked before it
    // is given back.
    dragGrip_ = -1;
    if (HasCapture())
        ReleaseMouse();
}

void ScrollingPanel::onMotion(wxMouseEvent& event)
{
    if (dragGrip_ >= 0 && event.LeftIsDown())
        dragThumbTo(event.GetPosition().y - dragGrip_);
    // Subclasses highlight what is under the pointer.
    Refresh();
}

void ScrollingPanel::onLeave(wxMouseEvent&)
{
    Refresh();
}

void ScrollingPanel::onWheel(wxMouseEvent& event)
{
    // Whole notches only. Turning the wheel away from the user is positive, so the sign is
    // reversed to move towards the top.
    const int delta = event.GetWheelDelta() == 0 ? 0 : event.GetWheelRotation() / event.GetWheelDelta();
    scrollBy(-delta * kScrollStep);
}

void ScrollingPanel::onCaptureLost(wxMouseCaptureLostEvent&)
{
    // The capture is already gone here, so only the drag is ended; releasing it again would be an
    // error.
    dragGrip_ = -1;
}

} // namespace Vantor
