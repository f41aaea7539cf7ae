#pragma once

#include <functional>
#include <string>

namespace Vantor::i18n {

// The languages the program can show; the translation tables are indexed
// by these values.
enum Language {
    LANG_EN = 0,
    LANG_FR = 1,
    LANG_ES = 2,
    LANG_DE = 3,
    LANG_IT = 4,
    LANG_PT = 5,
    LANG_JA = 6,
    LANG_NL = 7, // no texts of its own: Dutch players read English
    LANG_RU = 8,
    LANG_UNKNOWN = 9,
};

// What the player picks with the flags. The value is what the options file
// keeps under "Setup.language", so the numbers must never change.
enum Country {
    COUNTRY_UK = 0,
    COUNTRY_FR = 1,
    COUNTRY_ES = 2,
    COUNTRY_DE = 3,
    COUNTRY_IT = 4,
    COUNTRY_PT = 5,
    COUNTRY_NL = 6,
    COUNTRY_JP = 7,
    COUNTRY_BR = 8,
    COUNTRY_US = 9,
    COUNTRY_RU = 10,
    COUNTRY_UNKNOWN = 11,
};

constexpr Language kDefaultLanguage = LANG_EN;
constexpr Country kDefaultCountry = COUNTRY_UK;

// Chooses the start language: the country saved in the options when there
// is one, otherwise the user's system locale, otherwise English (UK).
// Needs the options loaded.
void init();

// Makes the pair current: logs it, saves the country in the options file,
// publishes CURRENT_LANG and CURRENT_COUNTRY and calls the change listener.
void setLanguage(Language language, Country country);
// setLanguage with the country's own language.
void setCountry(Country country);

// Called after every setLanguage, on the caller's thread; Core registers
// itself here. An empty function removes the listener.
void setLanguageChangeListener(std::function<void()> listener);

// Lower case ("fr") and upper case ("FR"); empty for a value without code.
std::wstring languageCode(Language language);
std::wstring countryCode(Country country);
// Exact, case-sensitive match, except that "JP" in any letter case means
// Japanese; LANG_UNKNOWN otherwise.
Language languageFromCode(const std::wstring& code);
// Exact match; COUNTRY_UNKNOWN otherwise.
Country countryFromCode(const std::wstring& code);
// The default language for a value without one.
Language languageOfCountry(Country country);
// The lowest country value speaking the language; the default country if none.
Country defaultCountryOfLanguage(Language language);

Language currentLanguage();
Country currentCountry();
std::wstring currentLanguageCode();
std::wstring currentCountryCode();
// The language whose texts are shown: the current one, or English for Dutch.
Language effectiveLanguage();
std::wstring effectiveLanguageCode();
// The flag to show: the current country when it speaks the current
// language, otherwise the language's first country.
Country displayCountry();

} // namespace Vantor::i18n
