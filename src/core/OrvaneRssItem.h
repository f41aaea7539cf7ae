#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <cstdint>
#include <string>

namespace Vantor {

// What a news item is about; the window picks the item's icon from it.
enum NewsCategory : int32_t {
    CATEGORY_ORVANE = 0,
    CATEGORY_KELTO = 1,
    CATEGORY_PELLIX = 2,
    CATEGORY_ARENA = 3,
    CATEGORY_CONVENTION = 4,
    CATEGORY_WEB = 5,
    CATEGORY_GAMES = 6,
    CATEGORY_EDITION = 7,
    CATEGORY_EVENTS = 8,
    CATEGORY_SUPPORT = 9,
    CATEGORY_GRENDLE = 10,
    CATEGORY_MANGA = 11,
    CATEGORY_BLOG = 12,
    CATEGORY_CAMPAIGN = 13,
    CATEGORY_EVENT = 14,
    CATEGORY_INFO = 15,
    CATEGORY_UPDATE = 16,
};

// One item of the news feed, as the news list shows it. Texts the feed left
// out read "??"; the date stays not-a-date until the feed gave a readable one.
class OrvaneRssItem {
public:
    static constexpr const wchar_t* kMissingText = L"??";

    OrvaneRssItem();

    // The first category-table text found (case aside) in categoryText.
    // A category the table does not know is logged and counts as the
    // maker's own news.
    NewsCategory category() const;

    bool hasDate() const { return !date.is_special(); }

    std::wstring title;
    std::wstring description;
    std::wstring categoryText;
    std::wstring link;
    boost::gregorian::date date;
};

} // namespace Vantor
