/*
 * Draws news entries as an icon beside two lines of text. The constructor measures both fonts
 * once, and height and draw share those measurements, so the second line starts where the first
 * ends. The date line is built anew on each draw from the current translation.
 */
#include "ui/wx/component/NewsDataRenderer.h"

#include "core/OrvaneRssItem.h"
#include "i18n/Translator.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/component/FontMetrics.h"

#include <wx/dc.h>

#include <algorithm>
#include <cstdio>

namespace Vantor {

namespace {

std::wstring dateText(const boost::gregorian::date& date)
{
    // Special values such as not-a-date have no day, month or year to print.
    if (date.is_special())
        return OrvaneRssItem::kMissingText;
    // Ten characters, as in 05/11/2024, and the terminator fit in 16.
    wchar_t text[16];
    std::swprintf(text, 16, L"%02d/%02d/%04d", static_cast<int>(date.day()), static_cast<int>(date.month()),
                  static_cast<int>(date.year()));
    return text;
}

} // namespace

NewsDataRenderer::NewsDataRenderer()
    : titleFont_(ResourcesManager::font().Bold())
    , dateFont_(withPointSize(ResourcesManager::font(), ResourcesManager::font().GetPointSize() - 1))
    , titleHeight_(lineHeight(titleFont_))
    , dateHeight_(lineHeight(dateFont_))
    , selection_(96, 88, 82)
{
}

int NewsDataRenderer::height(const NewsData& entry)
{
    const int icon = entry.icon.IsOk() ? entry.icon.GetHeight() : 0;
    // The taller side decides: a 32 pixel icon beside lines of 15 and 13 gives 32, without an icon
    // 28.
    return std::max(icon, titleHeight_ + dateHeight_);
}

void NewsDataRenderer::draw(wxDC& dc, const wxRect& area, const NewsData& entry, bool highlighted)
{
    if (highlighted) {
        // Without this the rectangle would get an outline in the current pen.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(selection_));
        dc.DrawRectangle(area);
    }
    int textX = area.x;
    if (entry.icon.IsOk()) {
        dc.DrawBitmap(entry.icon, area.x, area.y, true);
        textX += entry.icon.GetWidth() + kIconGap;
    }
    dc.SetFont(titleFont_);
    dc.SetTextForeground(*wxWHITE);
    dc.DrawText(entry.title, textX, area.y);
    dc.SetFont(dateFont_);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(postedOn(entry.date), textX, area.y + titleHeight_);
}

std::wstring NewsDataRenderer::postedOn(const boost::gregorian::date& date)
{
    // The date goes in as text, not through printf: a translation with an
    // unexpected conversion must not be able to read past the arguments.
    std::wstring text = Translator::translate("I18N_NEWS_POSTED_ON");
    // Only the first "%s" is replaced; a translation without one is shown unchanged, with no date.
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, dateText(date));
    return text;
}

} // namespace Vantor
