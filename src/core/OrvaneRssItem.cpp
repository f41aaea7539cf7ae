#include "core/OrvaneRssItem.h"

#include "core/config/Logger.h"

#include <array>
#include <string_view>
#include <utility>

namespace Vantor {

namespace {

// Order matters: feeds write compound categories such as "Kelto Update" or
// "Events", and the earlier, more specific row must win over the generic
// words at the end.
constexpr std::array<std::pair<std::wstring_view, NewsCategory>, 17> kCategories{{
    {L"PELLIX", CATEGORY_PELLIX},
    {L"KELTO", CATEGORY_KELTO},
    {L"ARENA", CATEGORY_ARENA},
    {L"EDITION", CATEGORY_EDITION},
    {L"GAMES", CATEGORY_GAMES},
    {L"CONVENTION", CATEGORY_CONVENTION},
    {L"EVENTS", CATEGORY_EVENTS},
    {L"WEB", CATEGORY_WEB},
    {L"SUPPORT", CATEGORY_SUPPORT},
    {L"GRENDLE", CATEGORY_GRENDLE},
    {L"MANGA", CATEGORY_MANGA},
    {L"ORVANE", CATEGORY_ORVANE},
    {L"Blog", CATEGORY_BLOG},
    {L"Campaign", CATEGORY_CAMPAIGN},
    {L"Event", CATEGORY_EVENT},
    {L"Info", CATEGORY_INFO},
    {L"Update", CATEGORY_UPDATE},
}};

// ASCII letters only: the table is ASCII, and folding other letters by the
// C library's locale would make the answer depend on the machine.
std::wstring asciiUpper(std::wstring_view text)
{
    std::wstring upper(text);
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return upper;
}

} // namespace

OrvaneRssItem::OrvaneRssItem()
    : title(kMissingText), description(kMissingText), categoryText(kMissingText), link(kMissingText)
{
}

NewsCategory OrvaneRssItem::category() const
{
    const std::wstring upper = asciiUpper(categoryText);
    for (const auto& [text, value] : kCategories)
        if (upper.find(asciiUpper(text)) != std::wstring::npos)
            return value;
    LOG_WARN(L"Categorie de news non referencee : %s", categoryText);
    return CATEGORY_ORVANE;
}

} // namespace Vantor
