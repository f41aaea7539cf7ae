/*
 * Keeps a value within 0..maximum and derives both the filled width and the percentage from it at
 * each paint. The setters only store and ask for a repaint; render then layers what lies behind
 * the bar, the background bitmap, the filling cut to width, and the texts. The filling bitmap's
 * width sets the scale, so without that bitmap the bar stays unfilled but still writes its texts.
 */
#include "ui/wx/component/CustomProgressBar.h"

#include "ui/wx/ResourcesManager.h"
#include "ui/wx/SkinResources.h"
#include "ui/wx/component/FontMetrics.h"
#include "ui/wx/component/SkinnedBackground.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cstdint>

namespace Vantor {

namespace {

constexpr int kFontPoints = 8;
// Room between the percentage and the bar's right edge.
constexpr int kPercentageMargin = 4;

wxSize initialSize(const wxSize& requested, const wxBitmap& background)
{
    if (requested != wxDefaultSize)
        return requested;
    return background.IsOk() ? background.GetSize() : wxSize(1, 1);
}

} // namespace

CustomProgressBar::CustomProgressBar(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size)
    : background_(skinBitmap("PROGRESSBAR_BACKGROUND"))
    , filling_(skinBitmap("PROGRESSBAR_FILLING"))
{
    // The panel is created here and not in the initializer list because its default size comes
    // from background_, which must be loaded first.
    Create(parent, id, position, initialSize(size, background_), wxBORDER_NONE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CustomProgressBar::onPaint, this);
}

void CustomProgressBar::setRange(int maximum)
{
    maximum_ = std::max(0, maximum);
    // Lowering the maximum pulls the value down with it: 80 of 100 becomes 50 of 50. Raising it
    // again does not bring the 80 back, so set the range before the value.
    value_ = std::min(value_, maximum_);
    Refresh();
}

void CustomProgressBar::setValue(int value)
{
    value_ = std::clamp(value, 0, maximum_);
    Refresh();
}

void CustomProgressBar::setText(const wxString& text)
{
    text_ = text;
    Refresh();
}

int CustomProgressBar::percentage() const
{
    // The product is taken in 64 bits, as a value of 50,000,000 times 100 overflows a 32-bit int.
    // Division rounds down: 199 of 200 gives 99, and 100 appears only at the maximum.
    return maximum_ == 0 ? 0 : static_cast<int>(int64_t{value_} * 100 / maximum_);
}

int CustomProgressBar::filledWidth() const
{
    return maximum_ == 0 ? 0 : static_cast<int>(int64_t{value_} * innerWidth() / maximum_);
}

int CustomProgressBar::innerWidth() const
{
    return filling_.IsOk() ? filling_.GetWidth() : 0;
}

void CustomProgressBar::render(wxDC& dc)
{
    SkinnedBackground::drawBehind(*this, dc);
    if (background_.IsOk())
        dc.DrawBitmap(background_, 0, 0, true);
    const int filled = filledWidth();
    // A sub-bitmap may not be empty. A width of at least 1 also proves that filling_ is valid,
    // since innerWidth is 0 otherwise.
    if (filled >= 1) {
        const int height = std::min(kTrackHeight, filling_.GetHeight());
        dc.DrawBitmap(filling_.GetSubBitmap(wxRect(0, 0, filled, height)), kTrackX, kTrackY, true);
    }
    drawTexts(dc);
}

void CustomProgressBar::drawTexts(wxDC& dc)
{
    wxFont font = withPointSize(ResourcesManager::font(), kFontPoints);
    const wxRect track(kTrackX, kTrackY, innerWidth(), kTrackHeight);

    // The text reads black on the filling and white beyond it: the same
    // text twice, each clipped to its side of the filling's edge.
    dc.SetFont(font);
    const wxSize extent = dc.GetTextExtent(text_);
    const wxPoint at(track.x + (track.width - extent.x) / 2, track.y + (track.height - extent.y) / 2);
    // The edge is in window pixels: 50 filled pixels put it at 4 + 50 = 54.
    const int edge = track.x + filledWidth();
    const wxSize size = GetClientSize();
    {
        // Each clipper ends with its block; clipping regions intersect, so two alive together
        // would leave nothing to draw in.
        wxDCClipper over(dc, wxRect(0, 0, edge, size.y));
        dc.SetTextForeground(*wxBLACK);
        dc.DrawText(text_, at);
    }
    {
        wxDCClipper beyond(dc, wxRect(edge, 0, std::max(0, size.x - edge), size.y));
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(text_, at);
    }

    font.MakeBold();
    dc.SetFont(font);
    const wxString percent = wxString::Format("%i%%", percentage());
    // Measured after the switch to bold, so that the right alignment fits the text drawn.
    const wxSize percentExtent = dc.GetTextExtent(percent);
    dc.SetTextForeground(*wxWHITE);
    dc.DrawText(percent, size.x - kPercentageMargin - percentExtent.x,
                track.y + (track.height - percentExtent.y) / 2);
}

void CustomProgressBar::onPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    render(dc);
}

} // namespace Vantor
