#pragma once

#include "ui/wx/component/ListDataRenderer.h"
#include "ui/wx/component/NewsData.h"

#include <wx/colour.h>
#include <wx/font.h>

#include <string>

namespace Vantor {

// Draws a news entry: the icon at the left, beside it the title in bold
// white and below the title, one point smaller and black, "posted on" with
// the entry's date; a highlighted entry sits on the selection colour.
class NewsDataRenderer : public ListDataRenderer<NewsData> {
public:
    NewsDataRenderer();

    void setSelectionColour(const wxColour& colour) { selection_ = colour; }

    int height(const NewsData& entry) override;
    void draw(wxDC& dc, const wxRect& area, const NewsData& entry, bool highlighted) override;

    // The second line's text: I18N_NEWS_POSTED_ON with the date (day/month/
    // year) in place of its "%s".
    static std::wstring postedOn(const boost::gregorian::date& date);

private:
    // Between the icon and the texts.
    static constexpr int kIconGap = 2;

    wxFont titleFont_;
    wxFont dateFont_;
    int titleHeight_;
    int dateHeight_;
    wxColour selection_;
};

} // namespace Vantor
