/*
 * Turns raw mouse events into two flags, hovering_ and holding_, and paints the bitmap they
 * select. The mouse handlers work out new flags and hand them to setState, which asks for a
 * repaint only when something changed; painting then runs through render, background first and
 * bitmap on top. The mouse stays captured from press to release, so a release outside the button
 * still arrives here and ends the press without a click.
 */
#include "ui/wx/component/BitmapButton.h"

#include <wx/dcbuffer.h>

namespace Vantor {

BitmapButton::BitmapButton(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size)
    : wxPanel(parent, id, position, size == wxDefaultSize ? wxSize(1, 1) : size, wxBORDER_NONE)
    , sizeFromBitmap_(size == wxDefaultSize)
{
    // Everything is painted from the buffer; letting the system erase first
    // is what would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &BitmapButton::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &BitmapButton::onLeftDown, this);
    // The second press of a quick pair arrives as a double click, not as a left-down; without this
    // line rapid clicking would lose every other click.
    Bind(wxEVT_LEFT_DCLICK, &BitmapButton::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &BitmapButton::onLeftUp, this);
    Bind(wxEVT_MOTION, &BitmapButton::onMotion, this);
    Bind(wxEVT_ENTER_WINDOW, &BitmapButton::onMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &BitmapButton::onLeave, this);
    // The toolkit requires a window that captures the mouse to handle losing it.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &BitmapButton::onCaptureLost, this);
}

void BitmapButton::setNormal(const wxBitmap& bitmap)
{
    normal_ = bitmap;
    // A size given to the constructor is kept whatever the bitmap measures, and an invalid bitmap
    // leaves the size as it was.
    if (sizeFromBitmap_ && bitmap.IsOk()) {
        SetSize(bitmap.GetSize());
        SetMinSize(bitmap.GetSize());
    }
    Refresh();
}

void BitmapButton::setHover(const wxBitmap& bitmap)
{
    hover_ = bitmap;
    Refresh();
}

void BitmapButton::setPressed(const wxBitmap& bitmap)
{
    pressed_ = bitmap;
    Refresh();
}

void BitmapButton::setDisabled(const wxBitmap& bitmap)
{
    disabled_ = bitmap;
    Refresh();
}

void BitmapButton::enable(bool enabled)
{
    // A disabled window hears no mouse, so it could never clear a hover or
    // press it had when it was switched off.
    if (!enabled) {
        if (HasCapture())
            ReleaseMouse();
        hovering_ = false;
        holding_ = false;
    }
    Enable(enabled);
    Refresh();
}

void BitmapButton::render(wxDC& dc)
{
    drawBackground(dc);
    const wxBitmap& bitmap = current();
    if (bitmap.IsOk())
        dc.DrawBitmap(bitmap, 0, 0, true);
}

void BitmapButton::drawBackground(wxDC& dc)
{
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
}

bool BitmapButton::hits(const wxPoint& point) const
{
    return wxRect(GetClientSize()).Contains(point);
}

const wxBitmap& BitmapButton::current() const
{
    if (!IsEnabled())
        return orNormal(disabled_);
    // Held but with the pointer outside, neither this test nor the next one matches, so the normal
    // bitmap shows until the pointer returns.
    if (holding_ && hovering_)
        return orNormal(pressed_);
    if (hovering_)
        return orNormal(hover_);
    return normal_;
}

const wxBitmap& BitmapButton::orNormal(const wxBitmap& bitmap) const
{
    return bitmap.IsOk() ? bitmap : normal_;
}

void BitmapButton::setState(bool hover, bool pressed)
{
    if (hover == hovering_ && pressed == holding_)
        return;
    hovering_ = hover;
    holding_ = pressed;
    Refresh();
}

void BitmapButton::onPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    render(dc);
}

void BitmapButton::onLeftDown(wxMouseEvent& event)
{
    if (!hits(event.GetPosition()))
        return;
    if (!HasCapture())
        CaptureMouse();
    setState(true, true);
}

void BitmapButton::onLeftUp(wxMouseEvent& event)
{
    // A release whose press began elsewhere is no click.
    if (!holding_)
        return;
    if (HasCapture())
        ReleaseMouse();
    const bool inside = hits(event.GetPosition());
    // The state is settled before the event goes out, because the click handler runs inside
    // HandleWindowEvent and may disable the button; no member is touched after it.
    setState(inside, false);
    if (!inside)
        return;
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    HandleWindowEvent(click);
}

void BitmapButton::onMotion(wxMouseEvent& event)
{
    // While captured, the button also hears motion outside its area, so the position decides the
    // hover.
    setState(hits(event.GetPosition()), holding_);
}

void BitmapButton::onLeave(wxMouseEvent&)
{
    // A held press survives leaving: the pointer may come back before the
    // release, and only a release on the button clicks.
    setState(false, holding_);
}

void BitmapButton::onCaptureLost(wxMouseCaptureLostEvent&)
{
    // The release will not come here any more, so the press is dropped without a click.
    setState(false, false);
}

} // namespace Vantor
