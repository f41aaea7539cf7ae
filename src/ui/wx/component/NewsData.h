#pragma once

#include "ui/wx/component/ListData.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <wx/bitmap.h>

#include <string>

namespace Vantor {

// One news entry of the news list.
class NewsData : public ListData {
public:
    NewsData() = default;
    NewsData(std::wstring title, std::wstring text, std::wstring link, wxBitmap icon, boost::gregorian::date date)
        : title(std::move(title))
        , text(std::move(text))
        , link(std::move(link))
        , icon(std::move(icon))
        , date(date)
    {
    }

    std::wstring title;
    std::wstring text;
    // Empty when the entry leads nowhere.
    std::wstring link;
    // Invalid when the entry has none.
    wxBitmap icon;
    // Not-a-date when the feed gave none.
    boost::gregorian::date date;
};

} // namespace Vantor
