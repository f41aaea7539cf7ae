#include "ui/wx/component/ShapedBitmapButton.h"

#include "ui/wx/component/SkinnedBackground.h"

namespace Vantor {

namespace {

// Pixels less opaque than this are holes in the outline (alpha or mask);
// the antialiased edge's stronger half still belongs to the button.
constexpr unsigned char kOpaqueAlpha = 128;

} // namespace

void ShapedBitmapButton::setNormal(const wxBitmap& bitmap)
{
    shape_ = bitmap.IsOk() ? bitmap.ConvertToImage() : wxImage();
    BitmapButton::setNormal(bitmap);
}

void ShapedBitmapButton::drawBackground(wxDC& dc)
{
    SkinnedBackground::drawBehind(*this, dc);
}

bool ShapedBitmapButton::hits(const wxPoint& point) const
{
    if (!shape_.IsOk() || !BitmapButton::hits(point))
        return false;
    if (point.x >= shape_.GetWidth() || point.y >= shape_.GetHeight())
        return false;
    return !shape_.IsTransparent(point.x, point.y, kOpaqueAlpha);
}

} // namespace Vantor
