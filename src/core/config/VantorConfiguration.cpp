/*
 * Answers lookups of named settings from two layers: values set at run time, guarded by mutex_,
 * and constant default tables built in at compile time. Single-name lookups go through
 * findProperty(), which tries the set values first; getProperty() adds the empty-text fallback,
 * and the numeric getters parse what it returns. expand() and the two address functions build on
 * these, and each property they read is fetched under its own short lock. Values are kept as text,
 * and a placeholder inside one is resolved when expand() runs, not when the value is set.
 */
#include "core/config/VantorConfiguration.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"

#include <vantor/BuildSettings.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <limits>

namespace Vantor {

namespace {

// Narrow UTF-8 text, widened at lookup. A null name or value ends a table, so each table needs its
// closing null pair: the loops over it have no other bound.
struct DefaultProperty {
    const char* name;
    const char* value;
};

#define VANTOR_EXE_NAME(base) base VANTOR_EXE_SUFFIX

// Game identity.
const DefaultProperty kTableA[] = {
    {"GAME_INTERNAL_NAME", VANTOR_GAME_INTERNAL_NAME},
    {"TEST_NETWORK_URL", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_DOWNLOAD_HOST "/games/check.txt"},
    {"UPDATE_URL",
     VANTOR_DOWNLOAD_SCHEME "://" VANTOR_DOWNLOAD_HOST "/games/" VANTOR_GAME_INTERNAL_NAME "/updater/1.2/"},
    {nullptr, nullptr},
};

// The game.
const DefaultProperty kTableB[] = {
    {"GAME_NAME", VANTOR_GAME_NAME},
    {"CHANGELOG_URL",
     VANTOR_DOWNLOAD_SCHEME "://" VANTOR_GAME_SITE_HOST "/{%CURRENT_LANG%}/mmorpg-communaute/mises-jour"},
    {"CHANGELOG_URL_RU", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_PARTNER_SITE_RU_HOST "/"},
    {"CHANGELOG_URL_JA", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_GAME_SITE_JA_HOST "/"},
    {"FULL_VERSION", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_GAME_SITE_HOST "/fr/mmorpg/download/full.html"},
    {"NEWS_RSS_URL", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_GAME_SITE_HOST "/%s/rss/news.xml"},
    {"NEWS_RSS_URL_JA", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_GAME_SITE_JA_HOST "/rss/news.xml"},
    {"NEWS_RSS_URL_RU", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_PARTNER_SITE_RU_HOST "/rss.xml"},
    {"BANNER_ADVERT_HTTP", ""},
    {"GAME_CMD", "{%GAME_EXECUTABLE%} --lang={%CURRENT_LANG%} --tarn-client-port={%KELTO_SOUND_PROXY_GAME_PORT%} "
                 "--update-server-port={%KELTO_REMOTE_CONTROL_PORT%} "},
    {"KELTO_TARN_CMD", "{%KELTO_SOUND_PROXY_EXECUTABLE%} --tarn-engine-port={%KELTO_SOUND_PROXY_ENGINE_PORT%} "},
    {"KELTO_SOUND_PROXY_GAME_PORT", "8081"},
    {"KELTO_SOUND_PROXY_ENGINE_PORT", "8080"},
    {"KELTO_REMOTE_CONTROL_PORT", "4242"},
    {"ON_GAME_LAUNCH_SYSTRAY", "0"},
    {"SYSTRAY_ON_MINIMIZE_BUTTON_CLICKED", "0"},
    {"GAME_EXECUTABLE_DEFAULT", VANTOR_EXE_NAME("Kelto")},
    {"GAME_EXECUTABLE_MOD", VANTOR_EXE_NAME("KeltoMod")},
    {"KELTO_SOUND_PROXY_EXECUTABLE", VANTOR_EXE_NAME("tarn/Tarn")},
    {nullptr, nullptr},
};

// Generic.
const DefaultProperty kTableC[] = {
    {"REPORT_HTTP_PAGE", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_MAKER_SITE_HOST "/misc/updater_hardware_stats.php"},
    {"NEWS_RSS_URL", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_GAME_SITE_HOST "/%s/rss/news.xml"},
    {"SUPPORT_URL", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_SUPPORT_SITE_HOST "/fr"},
    {"TEST_NETWORK_URL", VANTOR_DOWNLOAD_SCHEME "://" VANTOR_DOWNLOAD_HOST "/games/check.txt"},
    {"UPDATE_LISTOFDEPRECATED_URL", "{%UPDATE_URL%}/deprecated_versions.txt"},
    {"VANTOR_LOGGING_FILE", "vantor.log"},
    {"CONFIGURATION_FILE", "vantor.xml"},
    {"ACTIVATE_BUG_REPORT", "0"},
    {"ACTIVATE_REPORT_CONFIG", "0"},
    {"GAME_AUTO_LAUNCH", "0"},
    {"HARDWARE_CONFIG_BUTTON", "0"},
    {"OS_NAME", VANTOR_OS_NAME},
    {"VANTOR_EXE", VANTOR_EXE_NAME("Vantor")},
    {"VANTOR_TEMP_FILE", VANTOR_EXE_NAME("_vtr")},
    {"VANTOR_TEMP_DIR", "./_vantor/"},
    {"SYSTRAY_ON_MINIMIZE_BUTTON_CLICKED", "1"},
    {"ON_GAME_LAUNCH_SYSTRAY", "1"},
    {"UPDATE_RESETFILTER_URL", "{%UPDATE_URL%}/reset_filters_windows.txt"},
    {nullptr, nullptr},
};

#undef VANTOR_EXE_NAME

// The order is the precedence: for a name in several tables the first one wins.
// SYSTRAY_ON_MINIMIZE_BUTTON_CLICKED is "0" in kTableB and "1" in kTableC, so its default is "0".
const DefaultProperty* const kDefaultTables[] = {kTableA, kTableB, kTableC};

// A name present in several tables is visited once for each, earliest table first; the visitor
// decides which one counts.
template <class Visit>
void forEachDefault(Visit visit)
{
    for (const DefaultProperty* table : kDefaultTables)
        for (const DefaultProperty* entry = table; entry->name != nullptr && entry->value != nullptr; ++entry)
            visit(*entry);
}

// Leaves value untouched when no table has the name. The comparison is case-sensitive.
bool findDefault(const std::string& name, std::wstring& value)
{
    for (const DefaultProperty* table : kDefaultTables)
        for (const DefaultProperty* entry = table; entry->name != nullptr && entry->value != nullptr; ++entry)
            if (name == entry->name) {
                value = utf8ToWide(entry->value);
                return true;
            }
    return false;
}

// Digits only, optionally signed, and within range: anything else is "not a number".
template <class Number>
bool parseDecimal(const std::wstring& text, Number& result)
{
    size_t at = 0;
    // For an unsigned Number the sign step is skipped, so "-1" and "+1" both fail at the digit
    // test.
    bool negative = false;
    if (std::numeric_limits<Number>::is_signed && at < text.size() && (text[at] == L'-' || text[at] == L'+'))
        negative = text[at++] == L'-';
    if (at == text.size())
        return false;
    // The largest magnitude allowed. For int32_t it is 2147483648 after a minus sign and
    // 2147483647 otherwise, so "-2147483648" parses while "2147483648" does not.
    const long long limit = negative ? -static_cast<long long>(std::numeric_limits<Number>::min())
                                     : static_cast<long long>(std::numeric_limits<Number>::max());
    long long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < L'0' || text[at] > L'9')
            return false;
        value = value * 10 + (text[at] - L'0');
        // Tested after each digit, so value is within limit before the next multiplication; with a
        // 32-bit Number that product cannot overflow long long, however long the text is.
        if (value > limit)
            return false;
    }
    result = static_cast<Number>(negative ? -value : value);
    return true;
}

std::wstring upperCase(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
    return text;
}

// The one "%s" (or "%ls") of an address becomes the value. Substituted as
// text, so percent escapes elsewhere in the address stay as they are.
std::wstring substituteStringPlaceholder(std::wstring text, const std::wstring& value)
{
    // Only the first match is replaced: "/%s/rss/news.xml" with "fr" gives "/fr/rss/news.xml". A
    // text without a placeholder comes back unchanged.
    for (const wchar_t* placeholder : {L"%ls", L"%s"}) {
        const size_t at = text.find(placeholder);
        if (at != std::wstring::npos)
            return text.replace(at, std::wcslen(placeholder), value);
    }
    return text;
}

} // namespace

std::optional<std::wstring> VantorConfiguration::findProperty(const std::wstring& name)
{
    {
        // mutex_ is not recursive, so no method may call this one while holding it. The value is
        // returned as a copy because another thread may change the map once the lock is released.
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = values_.find(name);
        if (found != values_.end())
            return found->second;
    }
    // The tables are constant and need no lock.
    std::wstring value;
    if (findDefault(wideToUtf8(name), value))
        return value;
    return std::nullopt;
}

std::wstring VantorConfiguration::getProperty(const std::wstring& name)
{
    if (std::optional<std::wstring> value = findProperty(name))
        return *value;
    // Written to the standard output and not to the log: Logger's constructor calls getProperty()
    // for its file name, so logging here could re-enter a singleton still being built.
    std::fputs(("No value for property " + wideToUtf8(name) + "\n").c_str(), stdout);
    std::fflush(stdout);
    return std::wstring();
}

void VantorConfiguration::setProperty(const std::wstring& name, const std::wstring& value)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Setting an empty text does not bring the default back: findProperty() finds the empty value
    // and stops there.
    values_[name] = value;
}

void VantorConfiguration::setUnsignedProperty(const std::wstring& name, uint32_t value)
{
    setProperty(name, std::to_wstring(value));
}

uint32_t VantorConfiguration::getUnsignedProperty(const std::wstring& name)
{
    uint32_t value = 0;
    return parseDecimal(getProperty(name), value) ? value : 0;
}

int32_t VantorConfiguration::getIntProperty(const std::wstring& name)
{
    // A stored "-1" gives the same result as a text that is not a number.
    int32_t value = 0;
    return parseDecimal(getProperty(name), value) ? value : -1;
}

bool VantorConfiguration::hasProperty(const std::wstring& name)
{
    // A property set to the empty text counts as absent. Asking for an unknown name prints
    // getProperty()'s line.
    return !getProperty(name).empty();
}

std::map<std::wstring, std::wstring> VantorConfiguration::getAllProperties()
{
    std::map<std::wstring, std::wstring> all;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        all = values_;
    }
    // emplace() keeps an entry that already exists, so set values win over defaults and earlier
    // tables over later ones, as in findProperty().
    forEachDefault([&all](const DefaultProperty& entry) { all.emplace(utf8ToWide(entry.name), utf8ToWide(entry.value)); });
    return all;
}

std::wstring VantorConfiguration::expand(const std::wstring& text)
{
    static const std::wstring kOpen = L"{%";
    static const std::wstring kClose = L"%}";
    std::wstring result = text;
    size_t searchFrom = 0;
    for (;;) {
        const size_t open = result.find(kOpen, searchFrom);
        if (open == std::wstring::npos)
            return result;
        // Searched from the opening bracket itself, so in "{%}" the closing mark is found at open
        // + 1, before nameStart.
        const size_t close = result.find(kClose, open);
        if (close == std::wstring::npos) {
            LOG_ERROR(L"Error while expanding string : no closing bracket : %s", text);
            // The original text is returned, so replacements already made in result are dropped
            // too.
            return text;
        }
        // "{%}" closes on its own '%': treated like the empty name.
        const size_t nameStart = open + kOpen.size();
        if (close <= nameStart) {
            LOG_WARN(L"Error while expanding string: empty property name : %s", text);
            searchFrom = nameStart;
            continue;
        }
        const std::wstring name = result.substr(nameStart, close - nameStart);
        const std::wstring value = getProperty(name);
        if (value.empty()) {
            LOG_WARN(L"UNable to expand an unknown property : %s", name);
            // The placeholder stays in the text as written, and the search resumes behind its
            // name.
            searchFrom = close;
            continue;
        }
        // The length covers both brackets: in "{%OS_NAME%}" open is 0 and close is 9, so 11
        // characters are replaced.
        result.replace(open, close + kClose.size() - open, value);
        // Resuming behind the inserted value also guarantees an end when a property's value refers
        // to itself.
        searchFrom = open + value.size();
    }
}

std::wstring VantorConfiguration::newsRssUrl(const std::wstring& languageCode, const std::wstring& feedCode)
{
    // "ru" looks up NEWS_RSS_URL_RU, which has a default; "fr" has none and takes the generic
    // address unless a variant was set. An empty variant also falls through.
    const std::optional<std::wstring> variant = findProperty(L"NEWS_RSS_URL_" + upperCase(languageCode));
    if (variant && !variant->empty())
        return *variant;
    return substituteStringPlaceholder(findProperty(L"NEWS_RSS_URL").value_or(std::wstring()),
                                       feedCode.empty() ? languageCode : feedCode);
}

std::wstring VantorConfiguration::changelogUrl(const std::wstring& languageCode)
{
    const std::wstring variant = L"CHANGELOG_URL_" + upperCase(languageCode);
    if (hasProperty(variant))
        return expand(getProperty(variant));
    // The generic default contains {%CURRENT_LANG%}, which expand() fills from the property of
    // that name, not from languageCode. That property has no default, so it must be set beforehand
    // or the placeholder remains.
    if (hasProperty(L"CHANGELOG_URL"))
        return expand(getProperty(L"CHANGELOG_URL"));
    return std::wstring();
}

} // namespace Vantor
