#pragma once

#include <wx/gdicmn.h>

class wxDC;
class wxWindow;

namespace Vantor {

// A window that paints a picture behind its children (the skinned main
// window). Widgets with transparent pixels ask it for the part behind them,
// so that the skin shows through instead of a flat colour.
class SkinnedBackground {
public:
    virtual ~SkinnedBackground() = default;

    // Draws the part areaInParent (in this window's client coordinates) of
    // the background into dc, that area's top-left corner at dc's (0, 0).
    virtual void drawBackground(wxDC& dc, const wxRect& areaInParent) = 0;

    // Fills dc, the size of window's client area, with what lies behind the
    // window: the background of the nearest ancestor that paints one (the
    // walk stops at the top-level window), else the parent's background
    // colour.
    static void drawBehind(const wxWindow& window, wxDC& dc);
};

} // namespace Vantor
