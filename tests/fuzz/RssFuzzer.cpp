// Any bytes as a downloaded news feed: script removal, parsing and the
// category of every item must never crash, and every item must come out with
// its texts filled in. The same bytes also go through the title decoder on
// their own, since the XML parser only lets well-formed text reach it.
#include "FuzzSupport.h"

#include "xml/RSSHelper.h"

#include <cstdlib>
#include <memory>
#include <string>

using namespace Vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (Vantor::fuzz::quietLogging(), true);
    (void)ready;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    RSSHelper::decodeEntities(bytes);

    auto helper = std::make_shared<RSSHelper>(L"http://127.0.0.1/news.xml");
    helper->setContent(bytes);
    helper->stripScript();
    if (helper->content().size() > size)
        std::abort();
    helper->parse();
    for (const OrvaneRssItem& item : helper->items()) {
        if (item.title.empty() || item.description.empty() || item.link.empty() || item.categoryText.empty())
            std::abort();
        const NewsCategory category = item.category();
        if (category < CATEGORY_ORVANE || category > CATEGORY_UPDATE)
            std::abort();
        if (item.hasDate() && (item.date.year() < 1400 || item.date.year() > 9999))
            std::abort();
    }
    return 0;
}
