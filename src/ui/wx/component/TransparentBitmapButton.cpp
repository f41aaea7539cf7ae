/*
 * Fills the button's background with whatever lies behind it in its ancestors.
 */
#include "ui/wx/component/TransparentBitmapButton.h"

#include "ui/wx/component/SkinnedBackground.h"

namespace Vantor {

void TransparentBitmapButton::drawBackground(wxDC& dc)
{
    SkinnedBackground::drawBehind(*this, dc);
}

} // namespace Vantor
