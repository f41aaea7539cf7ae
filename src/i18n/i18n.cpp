/*
 * Holds the current language and country and converts between them, their codes and each other.
 * init picks a starting pair from the saved option or the system locale, and every change,
 * including that first one, ends in setLanguage. That function updates the shared state under its
 * mutex, then saves, publishes and notifies without holding it. The getters take the same mutex
 * briefly and return copies. The lookup maps are constant once built, so they are read without a
 * lock.
 */
#include "i18n/i18n.h"

#include "core/Options.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "platform/UserLocale.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace Vantor::i18n {

namespace {

const char* const kLanguageOption = "Setup.language";

const std::map<Language, std::wstring>& languageCodes()
{
    static const std::map<Language, std::wstring> codes{
        {LANG_EN, L"en"}, {LANG_FR, L"fr"}, {LANG_ES, L"es"}, {LANG_DE, L"de"}, {LANG_IT, L"it"},
        {LANG_PT, L"pt"}, {LANG_JA, L"ja"}, {LANG_NL, L"nl"}, {LANG_RU, L"ru"},
    };
    return codes;
}

const std::map<Country, std::wstring>& countryCodes()
{
    static const std::map<Country, std::wstring> codes{
        {COUNTRY_UK, L"UK"}, {COUNTRY_FR, L"FR"}, {COUNTRY_ES, L"ES"}, {COUNTRY_DE, L"DE"},
        {COUNTRY_IT, L"IT"}, {COUNTRY_PT, L"PT"}, {COUNTRY_NL, L"NL"}, {COUNTRY_JP, L"JP"},
        {COUNTRY_BR, L"BR"}, {COUNTRY_US, L"US"}, {COUNTRY_RU, L"RU"},
    };
    return codes;
}

// Iterated in ascending country order: the first country of a language is
// the one shown when the player's own country has no flag.
const std::map<Country, Language>& countryLanguages()
{
    static const std::map<Country, Language> languages{
        {COUNTRY_UK, LANG_EN}, {COUNTRY_FR, LANG_FR}, {COUNTRY_ES, LANG_ES}, {COUNTRY_DE, LANG_DE},
        {COUNTRY_IT, LANG_IT}, {COUNTRY_PT, LANG_PT}, {COUNTRY_NL, LANG_NL}, {COUNTRY_JP, LANG_JA},
        {COUNTRY_BR, LANG_PT}, {COUNTRY_US, LANG_EN}, {COUNTRY_RU, LANG_RU},
    };
    return languages;
}

// setLanguage runs on the interface thread while Core and the workers read.
struct State {
    // Guards the three fields below; language and country are written under one lock, so they
    // always change as a pair.
    std::mutex mutex;
    Language language = LANG_EN;
    Country country = COUNTRY_UK;
    std::function<void()> listener;
};

State& state()
{
    static State instance;
    return instance;
}

// Locale names are ASCII; the C library's case functions would follow the
// process locale instead.
std::wstring asciiLower(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

std::wstring asciiUpper(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

} // namespace

void init()
{
    // Built up front so that no thread races to build them later.
    languageCodes();
    countryCodes();
    countryLanguages();

    // The fallback 0xFFFF lies above COUNTRY_RU (10), so a missing option and an out-of-range
    // number both fail the test below and lead to the locale. A saved 9 gives COUNTRY_US and
    // therefore English.
    const uint16_t saved = Options::getInstance()->getUnsignedShort(kLanguageOption, 0xFFFF);
    if (saved <= COUNTRY_RU) {
        setCountry(static_cast<Country>(saved));
        return;
    }

    const std::optional<std::wstring> locale = platform::userLocaleName();
    if (!locale) {
        setCountry(kDefaultCountry);
        return;
    }
    // These defaults stand when the locale name is too short to hold a language code.
    Language language = kDefaultLanguage;
    Country country = kDefaultCountry;
    if (locale->size() >= 2) {
        // The code table is lower case and matched exactly, hence the conversion: "FR_ca" is
        // looked up as "fr".
        language = languageFromCode(asciiLower(locale->substr(0, 2)));
        if (language == LANG_UNKNOWN)
            language = kDefaultLanguage;
    }
    // Only "ll_CC" names carry a country we can read; longer ones such as
    // Windows' "zh_Hans_CN" keep the default, which displayCountry covers.
    if (locale->size() == 5) {
        // Index 3 skips the separator, whichever character it is: "pt_BR" yields "BR". A country
        // outside the table gives way to the first one of the language, so "fr_CA" ends as French
        // with COUNTRY_FR.
        country = countryFromCode(asciiUpper(locale->substr(3, 2)));
        if (country == COUNTRY_UNKNOWN)
            country = defaultCountryOfLanguage(language);
    }
    // The pair need not match: "en_FR" gives English with France, which is why setCountry, which
    // would choose French, is not used here.
    setLanguage(language, country);
}

void setLanguage(Language language, Country country)
{
    // A copy taken under the lock stays callable even if another thread replaces the listener
    // before the call below.
    std::function<void()> listener;
    {
        State& current = state();
        std::lock_guard<std::mutex> guard(current.mutex);
        current.language = language;
        current.country = country;
        listener = current.listener;
    }
    const std::wstring languageText = languageCode(language);
    const std::wstring countryText = countryCode(country);
    LOG_INFO(L"Country is now %s", countryText);
    LOG_INFO(L"Lang is now %s", languageText);

    Options* options = Options::getInstance();
    // Only the country is stored; init derives the language from it at the next start. A failed
    // save is just logged, and the new language stays in force for this run.
    options->setUnsignedShort(kLanguageOption, static_cast<uint16_t>(country));
    if (!options->save())
        LOG_WARN(L"Unable to save the options file: the language choice will not be remembered");

    VantorConfiguration* configuration = VantorConfiguration::getInstance();
    // Both properties are set before the listener runs, so a handler that reads them finds the new
    // values.
    configuration->setProperty(L"CURRENT_LANG", languageText);
    configuration->setProperty(L"CURRENT_COUNTRY", countryText);

    // Outside the lock: Core's handler reads the language back.
    if (listener)
        listener();
}

void setCountry(Country country)
{
    // A country without an entry, such as COUNTRY_UNKNOWN, gets the default language but is itself
    // still stored as the current country.
    setLanguage(languageOfCountry(country), country);
}

void setLanguageChangeListener(std::function<void()> listener)
{
    State& current = state();
    std::lock_guard<std::mutex> guard(current.mutex);
    // A setLanguage call that has already copied the old listener may still call it after this
    // returns.
    current.listener = std::move(listener);
}

std::wstring languageCode(Language language)
{
    const auto found = languageCodes().find(language);
    return found == languageCodes().end() ? std::wstring() : found->second;
}

std::wstring countryCode(Country country)
{
    const auto found = countryCodes().find(country);
    return found == countryCodes().end() ? std::wstring() : found->second;
}

Language languageFromCode(const std::wstring& code)
{
    // Japan's country code is a common mistake for the language code.
    if (asciiLower(code) == L"jp")
        return LANG_JA;
    // The map is keyed by the enum value, so finding a code means walking it; with nine short
    // entries a reverse map would gain little.
    for (const auto& [language, languageText] : languageCodes())
        if (languageText == code)
            return language;
    return LANG_UNKNOWN;
}

Country countryFromCode(const std::wstring& code)
{
    for (const auto& [country, countryText] : countryCodes())
        if (countryText == code)
            return country;
    return COUNTRY_UNKNOWN;
}

Language languageOfCountry(Country country)
{
    const auto found = countryLanguages().find(country);
    return found == countryLanguages().end() ? kDefaultLanguage : found->second;
}

Country defaultCountryOfLanguage(Language language)
{
    // The map's order decides between countries sharing a language: Portuguese gives COUNTRY_PT
    // (5) before COUNTRY_BR (8), and English gives COUNTRY_UK (0) before COUNTRY_US (9).
    for (const auto& [country, countryLanguage] : countryLanguages())
        if (countryLanguage == language)
            return country;
    return kDefaultCountry;
}

Language currentLanguage()
{
    // Calling this and currentCountry in turn takes the lock twice, so a change in between can
    // give a mixed pair; displayCountry shows how to read both at once.
    State& current = state();
    std::lock_guard<std::mutex> guard(current.mutex);
    return current.language;
}

Country currentCountry()
{
    State& current = state();
    std::lock_guard<std::mutex> guard(current.mutex);
    return current.country;
}

std::wstring currentLanguageCode()
{
    return languageCode(currentLanguage());
}

std::wstring currentCountryCode()
{
    return countryCode(currentCountry());
}

Language effectiveLanguage()
{
    const Language language = currentLanguage();
    // Only the answer is replaced: with Dutch current, currentLanguageCode still gives "nl" while
    // effectiveLanguageCode gives "en".
    return language == LANG_NL ? kDefaultLanguage : language;
}

std::wstring effectiveLanguageCode()
{
    return languageCode(effectiveLanguage());
}

Country displayCountry()
{
    Language language;
    Country country;
    {
        // Both values are read under one lock so that they come from the same setLanguage call.
        State& current = state();
        std::lock_guard<std::mutex> guard(current.mutex);
        language = current.language;
        country = current.country;
    }
    // English with COUNTRY_US keeps the US flag, while English with COUNTRY_FR fails the test, as
    // France maps to French, and shows COUNTRY_UK.
    return languageOfCountry(country) == language ? country : defaultCountryOfLanguage(language);
}

} // namespace Vantor::i18n
