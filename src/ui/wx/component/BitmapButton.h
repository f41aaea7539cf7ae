#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

namespace Vantor {

// A button drawn from one bitmap per state instead of the system's theme.
// It shows the disabled bitmap when disabled, the pressed bitmap while the
// mouse button is held on it, the hover bitmap while the pointer is over it
// and the normal bitmap otherwise; a state without a bitmap shows the normal
// one. A click (press and release on the button) sends wxEVT_BUTTON with the
// button's id, which travels up to the parent.
class BitmapButton : public wxPanel {
public:
    // With wxDefaultSize the button takes the size of its normal bitmap.
    BitmapButton(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);

    virtual void setNormal(const wxBitmap& bitmap);
    void setHover(const wxBitmap& bitmap);
    void setPressed(const wxBitmap& bitmap);
    void setDisabled(const wxBitmap& bitmap);
    void enable(bool enabled);

    const wxBitmap& normalBitmap() const { return normal_; }
    const wxBitmap& hoverBitmap() const { return hover_; }

    // What the paint handler shows, drawn into any device context the size
    // of the button (tests draw into a memory bitmap).
    void render(wxDC& dc);

protected:
    // What lies behind transparent pixels of the bitmaps.
    virtual void drawBackground(wxDC& dc);
    // Whether a point of the client area belongs to the button.
    virtual bool hits(const wxPoint& point) const;

private:
    const wxBitmap& current() const;
    const wxBitmap& orNormal(const wxBitmap& bitmap) const;
    void setState(bool hover, bool pressed);

    void onPaint(wxPaintEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onLeave(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);

    bool sizeFromBitmap_;
    wxBitmap normal_;
    wxBitmap hover_;
    wxBitmap pressed_;
    wxBitmap disabled_;
    bool hovering_ = false;
    bool holding_ = false;
};

} // namespace Vantor
