#include "xml/RSSHelper.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "net/NetDownloaderFactory.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/thread/thread.hpp>

#include <tinyxml2.h>

#include <cstdint>
#include <iterator>
#include <locale>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace Vantor {

namespace {

struct NamedReference {
    std::string_view name;
    uint16_t unit;
};

// The character references that HTML 4.01 names, plus XML's apos: the feed's
// titles are written by people who type HTML, not XML.
constexpr NamedReference kSpecialAndSymbols[] = {
    // Markup-significant and internationalisation characters.
    {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62},
    {"OElig", 338}, {"oelig", 339}, {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376},
    {"circ", 710}, {"tilde", 732},
    {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205},
    {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211}, {"mdash", 8212}, {"lsquo", 8216},
    {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220}, {"rdquo", 8221}, {"bdquo", 8222},
    {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240}, {"lsaquo", 8249}, {"rsaquo", 8250},
    {"euro", 8364},
    // Symbols, mathematical symbols and Greek letters.
    {"fnof", 402},
    {"Alpha", 913}, {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917},
    {"Zeta", 918}, {"Eta", 919}, {"Theta", 920}, {"Iota", 921}, {"Kappa", 922},
    {"Lambda", 923}, {"Mu", 924}, {"Nu", 925}, {"Xi", 926}, {"Omicron", 927},
    {"Pi", 928}, {"Rho", 929}, {"Sigma", 931}, {"Tau", 932}, {"Upsilon", 933},
    {"Phi", 934}, {"Chi", 935}, {"Psi", 936}, {"Omega", 937},
    {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948}, {"epsilon", 949},
    {"zeta", 950}, {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954},
    {"lambda", 955}, {"mu", 956}, {"nu", 957}, {"xi", 958}, {"omicron", 959},
    {"pi", 960}, {"rho", 961}, {"sigmaf", 962}, {"sigma", 963}, {"tau", 964},
    {"upsilon", 965}, {"phi", 966}, {"chi", 967}, {"psi", 968}, {"omega", 969},
    {"thetasym", 977}, {"upsih", 978}, {"piv", 982},
    {"bull", 8226}, {"hellip", 8230}, {"prime", 8242}, {"Prime", 8243}, {"oline", 8254},
    {"frasl", 8260},
    {"weierp", 8472}, {"image", 8465}, {"real", 8476}, {"trade", 8482}, {"alefsym", 8501},
    {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595}, {"harr", 8596},
    {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659},
    {"hArr", 8660},
    {"forall", 8704}, {"part", 8706}, {"exist", 8707}, {"empty", 8709}, {"nabla", 8711},
    {"isin", 8712}, {"notin", 8713}, {"ni", 8715}, {"prod", 8719}, {"sum", 8721},
    {"minus", 8722}, {"lowast", 8727}, {"radic", 8730}, {"prop", 8733}, {"infin", 8734},
    {"ang", 8736}, {"and", 8743}, {"or", 8744}, {"cap", 8745}, {"cup", 8746},
    {"int", 8747}, {"there4", 8756}, {"sim", 8764}, {"cong", 8773}, {"asymp", 8776},
    {"ne", 8800}, {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834},
    {"sup", 8835}, {"nsub", 8836}, {"sube", 8838}, {"supe", 8839}, {"oplus", 8853},
    {"otimes", 8855}, {"perp", 8869}, {"sdot", 8901},
    {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970}, {"rfloor", 8971}, {"lang", 9001},
    {"rang", 9002}, {"loz", 9674},
    {"spades", 9824}, {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830},
};

// Latin-1's upper half, U+00A0 to U+00FF in code order.
constexpr std::string_view kLatin1[] = {
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect",
    "uml", "copy", "ordf", "laquo", "not", "shy", "reg", "macr",
    "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
    "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil",
    "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml",
    "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig",
    "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil",
    "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml",
    "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide",
    "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml",
};

static_assert(std::size(kLatin1) == 96);
static_assert(std::size(kSpecialAndSymbols) == 252 - 96 + 1, "HTML 4.01's 252 names and apos");

const std::unordered_map<std::string_view, uint16_t>& namedReferences()
{
    static const auto table = [] {
        std::unordered_map<std::string_view, uint16_t> names;
        for (const NamedReference& reference : kSpecialAndSymbols)
            names.emplace(reference.name, reference.unit);
        for (size_t i = 0; i < std::size(kLatin1); ++i)
            names.emplace(kLatin1[i], static_cast<uint16_t>(0xA0 + i));
        return names;
    }();
    return table;
}

// A named reference, or "#" and decimal digits; hexadecimal ones are left
// alone, as the feed's writers never produced them.
bool lookUp(std::string_view name, uint16_t& unit)
{
    const auto& names = namedReferences();
    if (const auto found = names.find(name); found != names.end()) {
        unit = found->second;
        return true;
    }
    if (name.size() < 2 || name[0] != '#')
        return false;
    uint32_t value = 0;
    for (const char c : name.substr(1)) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0'); // at most 7 digits: no overflow
    }
    unit = static_cast<uint16_t>(value); // the window's text is 16-bit units
    return true;
}

// pubDate as RFC 822 writes it. The date facet reads only the date
// directives and steps over the time and zone ones, which is all the news
// list shows. Anything boost cannot make a real date of stays not-a-date.
boost::gregorian::date readDate(const std::string& text)
{
    if (text.empty())
        return {};
    try {
        std::istringstream in(text);
        in.imbue(std::locale(std::locale::classic(),
                             new boost::gregorian::date_input_facet("%a, %d %b %Y %H:%M:%S %q")));
        boost::gregorian::date date;
        in >> date;
        if (in.fail() || date.is_special())
            return {};
        // A text cut short before its year still "parses": boost fills what
        // it never reached from 1400-01-01. Every field before the year is
        // read or refused by then, so a year found in the text means a whole
        // date was read.
        if (text.find(std::to_string(static_cast<int>(date.year()))) == std::string::npos)
            return {};
        return date;
    } catch (const std::exception&) {
        return {};
    }
}

// The element's text, or nothing when the item lacks it or it is empty.
const char* childText(const tinyxml2::XMLNode& item, const char* name)
{
    const tinyxml2::XMLElement* element = item.FirstChildElement(name);
    if (!element)
        return nullptr;
    const char* text = element->GetText();
    return text && *text ? text : nullptr;
}

std::wstring wideText(const char* text)
{
    return text ? utf8ToWide(text) : std::wstring(OrvaneRssItem::kMissingText);
}

} // namespace

RSSHelper::RSSHelper(std::wstring url, NewsSink sink, std::shared_ptr<const DownloaderFactory> downloaders)
    : url_(std::move(url)),
      sink_(std::move(sink)),
      downloaders_(NetDownloaderFactory::orStandard(std::move(downloaders)))
{
}

RSSHelper::~RSSHelper()
{
    LOG_DEBUG(L"Destructeur RSSHelper");
    // The last owner may be the news thread itself, which cannot join
    // itself: the thread is left to end alone.
    thread_.detach();
}

void RSSHelper::start()
{
    thread_.interrupt();
    thread_.detach();
    // The thread keeps the helper alive while it runs, and lets go of it as
    // soon as run() returns: the thread object, which the helper owns, would
    // otherwise keep its functor and so the helper alive forever.
    thread_.start([self = shared_from_this()]() mutable {
        const std::shared_ptr<RSSHelper> helper = std::move(self);
        helper->run();
    });
}

void RSSHelper::stop()
{
    if (!thread_.joinable() || thread_.isCurrent())
        return;
    if (thread_.stop(std::chrono::milliseconds(kStopWaitMs)))
        LOG_INFO(L"RSSHelper news thread interrupted");
    else
        LOG_ERROR(L"Unable to interrupt RSSHelper news thread in time");
}

void RSSHelper::run()
{
    try {
        LOG_INFO(L"Telechargement des news a l'adresse %s", url_);
        DownloadResult result;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            result = downloaders_->create()->downloadToString(url_, content_, 0);
        }
        // The downloader notices an interruption in its write callback and
        // ends the transfer there, consuming the request on the way.
        if (result.interrupted)
            throw boost::thread_interrupted();
        if (result.status != DL_OK) {
            LOG_ERROR(L"Erreur de DL des news - code HTTP %hu", result.httpCode);
            return;
        }
        boost::this_thread::interruption_point();
        stripScript();
        boost::this_thread::interruption_point();
        parse();
        boost::this_thread::interruption_point();
        if (sink_)
            sink_(items());
    } catch (const boost::thread_interrupted&) {
        LOG_INFO(L"RssHelper thread interrupted");
    }
}

void RSSHelper::setContent(std::string content)
{
    std::lock_guard<std::mutex> guard(mutex_);
    content_ = std::move(content);
}

std::string RSSHelper::content() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return content_;
}

std::list<OrvaneRssItem> RSSHelper::items() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return items_;
}

void RSSHelper::stripScript()
{
    std::lock_guard<std::mutex> guard(mutex_);
    static constexpr std::string_view kOpen = "<script";
    static constexpr std::string_view kClose = "</script";
    const size_t open = content_.find(kOpen);
    if (open == std::string::npos)
        return;
    const size_t close = content_.find(kClose, open + kOpen.size());
    if (close == std::string::npos)
        return;
    const size_t end = content_.find('>', close + kClose.size());
    if (end == std::string::npos)
        return;
    content_.erase(open, end - open + 1);
}

void RSSHelper::parse()
{
    std::lock_guard<std::mutex> guard(mutex_);
    items_.clear();

    tinyxml2::XMLDocument document;
    document.Parse(content_.data(), content_.size());
    const tinyxml2::XMLElement* rss = document.FirstChildElement("rss");
    const tinyxml2::XMLElement* channel = rss ? rss->FirstChildElement("channel") : nullptr;
    const tinyxml2::XMLElement* first = channel ? channel->FirstChildElement("item") : nullptr;
    if (!first) {
        LOG_ERROR(L"malformed xml");
        return;
    }

    try {
        // Every sibling from the first item on becomes an item, whatever it
        // is: feeds put nothing else after their items.
        for (const tinyxml2::XMLNode* node = first; node; node = node->NextSibling()) {
            OrvaneRssItem item;
            item.description = wideText(childText(*node, "description"));
            const char* title = childText(*node, "title");
            item.title = title ? utf8ToWide(decodeEntities(title)) : std::wstring(OrvaneRssItem::kMissingText);
            item.link = wideText(childText(*node, "link"));
            item.categoryText = wideText(childText(*node, "category"));
            if (const char* date = childText(*node, "pubDate"))
                item.date = readDate(date);
            items_.push_back(std::move(item));
        }
    } catch (const std::exception&) {
        LOG_ERROR(L"Impossible de parser le fichier de news, on n'affiche rien");
    }
}

std::string RSSHelper::decodeEntities(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    size_t position = 0;
    while (position < text.size()) {
        const size_t ampersand = text.find('&', position);
        if (ampersand == std::string_view::npos)
            break;
        const size_t semicolon = text.find(';', ampersand);
        const size_t length = semicolon == std::string_view::npos ? 0 : semicolon - ampersand - 1;
        if (length < 2 || length > 8) {
            decoded.append(text, position, ampersand - position + 1);
            position = ampersand + 1;
            continue;
        }
        decoded.append(text, position, ampersand - position);
        uint16_t unit = 0;
        if (lookUp(text.substr(ampersand + 1, length), unit)) {
            decoded += wideToUtf8(std::wstring(1, static_cast<wchar_t>(unit)));
            position = semicolon + 1;
        } else {
            decoded += '&';
            position = ampersand + 1;
        }
    }
    if (position < text.size())
        decoded.append(text, position);
    return decoded;
}

} // namespace Vantor
