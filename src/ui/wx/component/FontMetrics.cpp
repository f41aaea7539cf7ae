#include "ui/wx/component/FontMetrics.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

namespace Vantor {

wxFont withPointSize(wxFont font, int points)
{
    font.SetPointSize(points);
    return font;
}

int lineHeight(const wxFont& font)
{
    // Text is measured on a device context; renderers have no window, and a
    // one-pixel bitmap is enough.
    wxBitmap pixel(1, 1);
    wxMemoryDC dc(pixel);
    dc.SetFont(font);
    return dc.GetCharHeight();
}

} // namespace Vantor
