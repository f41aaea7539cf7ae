#pragma once

#include "ui/wx/component/BitmapButton.h"

namespace Vantor {

// A bitmap button drawn over its parent's skin: the transparent pixels of
// its bitmaps show what lies behind it (title-bar buttons, flags).
class TransparentBitmapButton : public BitmapButton {
public:
    using BitmapButton::BitmapButton;

protected:
    void drawBackground(wxDC& dc) override;
};

} // namespace Vantor
