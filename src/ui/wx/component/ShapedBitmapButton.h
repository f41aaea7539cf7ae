#pragma once

#include "ui/wx/component/BitmapButton.h"

#include <wx/image.h>

namespace Vantor {

// A bitmap button whose outline is the opaque part of its normal bitmap:
// presses and hovering on transparent pixels do not count, and the parent's
// skin shows through them.
class ShapedBitmapButton : public BitmapButton {
public:
    using BitmapButton::BitmapButton;

    void setNormal(const wxBitmap& bitmap) override;

protected:
    void drawBackground(wxDC& dc) override;
    bool hits(const wxPoint& point) const override;

private:
    // The normal bitmap's pixels, kept for hit tests.
    wxImage shape_;
};

} // namespace Vantor
