/*
 * Checks how the start language and country are chosen, from the saved country first and the
 * locale variables second, and how a later change reaches the properties, the log, the options
 * file and the listener. The current language, the options and the listener belong to the process,
 * so tests that touch them share a fixture that clears the locale variables and works on sandbox
 * files. Variables and saved file must be in place before init() is called, since it reads them
 * then. The tests of codes and mappings call plain lookups and need no fixture.
 */
#include "i18n/i18n.h"

#include "core/Options.h"
#include "core/config/VantorConfiguration.h"
#include "platform/UserLocale.h"
#include "support/LogCapture.h"
#include "support/OptionsSandbox.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Vantor::i18n;
using Vantor::Options;

namespace {

// The variables the system locale is read from.
const char* const kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

class I18nTest : public ::testing::Test {
protected:
    I18nTest()
    {
        // The machine's own locale must never leak into a test.
        for (const char* name : kLocaleVariables)
            environment.unset(name);
    }

    // The listener outlives the test that set it, and the lambdas here capture locals by
    // reference; left in place, the next setLanguage() would call into a dead stack frame.
    ~I18nTest() override { setLanguageChangeListener(nullptr); }

    // A fresh Options object reading the sandbox's file, as a new run would.
    Options& useOptionsFile() { return options.reopen(); }

    // Takes a plain int, not a Country, so that numbers outside the enum can be saved too. The
    // element is called language but holds a country's number, 9 for COUNTRY_US. Reopening at the
    // end makes the next init() see the new file.
    void writeSavedCountry(int value)
    {
        sandbox.writeFile("vantor.xml", "<?xml version=\"1.0\"?>\n<Config><Setup><language>" +
                                            std::to_string(value) + "</language></Setup></Config>\n");
        useOptionsFile();
    }

    std::wstring property(const std::wstring& name)
    {
        return Vantor::VantorConfiguration::getInstance()->getProperty(name);
    }

    // Must stay the first member: log and options are built from paths inside it, and members are
    // destroyed in reverse order, so both are gone before the sandbox is.
    Vantor::test::TestSandbox sandbox;
    Vantor::test::LogCapture log{sandbox / "vantor.log"};
    Vantor::test::ScopedEnvironment environment;
    Vantor::test::OptionsSandbox options{sandbox / "vantor.xml"};
};

// A null value leaves the variable unset.
void setVariable(Vantor::test::ScopedEnvironment& environment, const char* name, const char* value)
{
    // Null and "" are different states: "" leaves the variable set but empty, which the locale
    // cases test separately.
    if (value != nullptr)
        environment.set(name, value);
    else
        environment.unset(name);
}

// --- the system locale ------------------------------------------------------

struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    // Empty when the variables name no language.
    std::optional<std::wstring> expected;
};

TEST_F(I18nTest, UserLocaleNameComesFromTheFirstSetLocaleVariable)
{
    // Each row gives LC_ALL, LC_MESSAGES and LANG, in falling priority. The name ends at the first
    // dot or at sign, so sr_RS.UTF-8@latin gives sr_RS, and .UTF-8 leaves nothing and gives no
    // locale. An empty variable is passed over, but C in LC_ALL ends the search although LANG says
    // fr_FR.
    const LocaleCase cases[] = {
        {nullptr, nullptr, nullptr, std::nullopt},
        {nullptr, nullptr, "fr_FR", L"fr_FR"},
        {nullptr, nullptr, "fr_FR.UTF-8", L"fr_FR"},
        {nullptr, nullptr, "de_DE@euro", L"de_DE"},
        {nullptr, nullptr, "sr_RS.UTF-8@latin", L"sr_RS"},
        {nullptr, nullptr, "pt", L"pt"},
        {"ja_JP.eucJP", "ru_RU", "fr_FR", L"ja_JP"},
        {nullptr, "ru_RU.UTF-8", "fr_FR", L"ru_RU"},
        {"", "", "pt_BR", L"pt_BR"},
        // The neutral locales name no language, even when a later variable would.
        {nullptr, nullptr, "C", std::nullopt},
        {nullptr, nullptr, "POSIX", std::nullopt},
        {nullptr, nullptr, "C.UTF-8", std::nullopt},
        {"C", nullptr, "fr_FR", std::nullopt},
        {nullptr, nullptr, ".UTF-8", std::nullopt},
    };
    for (const LocaleCase& c : cases) {
        // The "(unset)" texts are needed: appending a null char pointer to a std::string is
        // undefined.
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "(unset)") + " LC_MESSAGES=" +
                     (c.lcMessages ? c.lcMessages : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
        // All three are set or unset in each round, so no value from the row before can decide
        // this one.
        setVariable(environment, "LC_ALL", c.lcAll);
        setVariable(environment, "LC_MESSAGES", c.lcMessages);
        setVariable(environment, "LANG", c.lang);
        EXPECT_EQ(Vantor::platform::userLocaleName(), c.expected);
    }
}

// --- the start language -----------------------------------------------------

struct StartCase {
    const char* locale; // LANG; null: no locale variable at all
    Language language;
    Country country;
    // The country whose flag is shown. It differs from country when that one does not speak the
    // language: "ru" keeps COUNTRY_UK but displays COUNTRY_RU.
    Country display;
};

class StartLanguageTest : public I18nTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartLanguageTest, FollowsTheSystemLocaleWhenNothingIsSaved)
{
    // LANG alone is enough, because the fixture has unset LC_ALL and LC_MESSAGES, which would win
    // over it.
    setVariable(environment, "LANG", GetParam().locale);
    init();
    EXPECT_EQ(currentLanguage(), GetParam().language);
    EXPECT_EQ(currentCountry(), GetParam().country);
    EXPECT_EQ(displayCountry(), GetParam().display);
}

// Letter case does not matter here, as PT_br shows, and jp counts as Japanese. A third part spoils
// the country but not the language: es_ES_x is Spanish with the default COUNTRY_UK, just as if no
// country had been given, and the flag then comes from the language.
INSTANTIATE_TEST_SUITE_P(
    Locales, StartLanguageTest,
    ::testing::Values(StartCase{"pt_BR", LANG_PT, COUNTRY_BR, COUNTRY_BR},
                      // Austria has no flag: the first German country stands in.
                      StartCase{"de_AT", LANG_DE, COUNTRY_DE, COUNTRY_DE},
                      // No Chinese texts: English and its default country.
                      StartCase{"zh_CN", LANG_EN, COUNTRY_UK, COUNTRY_UK},
                      StartCase{"fr_FR.UTF-8", LANG_FR, COUNTRY_FR, COUNTRY_FR},
                      StartCase{"en_US", LANG_EN, COUNTRY_US, COUNTRY_US},
                      StartCase{"en_GB", LANG_EN, COUNTRY_UK, COUNTRY_UK},
                      StartCase{"PT_br", LANG_PT, COUNTRY_BR, COUNTRY_BR},
                      StartCase{"jp_JP", LANG_JA, COUNTRY_JP, COUNTRY_JP},
                      // Without a country part the default country stays; the flag follows the language.
                      StartCase{"ru", LANG_RU, COUNTRY_UK, COUNTRY_RU},
                      StartCase{"zh_Hans_CN", LANG_EN, COUNTRY_UK, COUNTRY_UK},
                      StartCase{"es_ES_x", LANG_ES, COUNTRY_UK, COUNTRY_ES},
                      StartCase{"x", LANG_EN, COUNTRY_UK, COUNTRY_UK},
                      StartCase{"C", LANG_EN, COUNTRY_UK, COUNTRY_UK},
                      StartCase{nullptr, LANG_EN, COUNTRY_UK, COUNTRY_UK}));

TEST_F(I18nTest, SavedCountryDecidesWithoutTheSystemLocale)
{
    struct Case {
        int saved;
        Language language;
        Country country;
    };
    // The last country is 10, so 11 is the first number past the end, and 65535 is the largest an
    // unsigned short can hold.
    const Case cases[] = {
        {9, LANG_EN, COUNTRY_US},
        {0, LANG_EN, COUNTRY_UK},
        {8, LANG_PT, COUNTRY_BR},
        {10, LANG_RU, COUNTRY_RU},
        {6, LANG_NL, COUNTRY_NL},
        // Not a country: the system locale decides.
        {11, LANG_FR, COUNTRY_FR},
        {65535, LANG_FR, COUNTRY_FR},
    };
    // No valid row expects French, so a French result can only come from the fallback to the
    // locale.
    environment.set("LANG", "fr_FR.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE("saved " + std::to_string(c.saved));
        // Written anew for each row, because init() saves the country it detects and would
        // otherwise decide the following row.
        writeSavedCountry(c.saved);
        init();
        EXPECT_EQ(currentLanguage(), c.language);
        EXPECT_EQ(currentCountry(), c.country);
    }
}

TEST_F(I18nTest, InitRemembersTheDetectedCountryForTheNextRun)
{
    environment.set("LANG", "pt_BR.UTF-8");
    init();
    // The locale now disagrees with the first run, so Portuguese and Brazil can only come from the
    // options file.
    environment.set("LANG", "de_DE.UTF-8");
    useOptionsFile();
    init();
    EXPECT_EQ(currentLanguage(), LANG_PT);
    EXPECT_EQ(currentCountry(), COUNTRY_BR);
}

// --- changing the language --------------------------------------------------

TEST_F(I18nTest, SetLanguagePublishesSavesAndNotifies)
{
    std::vector<std::pair<Language, Country>> notified;
    // Reads the current values inside the callback, so a call made before the change would record
    // the old pair.
    setLanguageChangeListener([&] { notified.emplace_back(currentLanguage(), currentCountry()); });

    setLanguage(LANG_PT, COUNTRY_BR);

    EXPECT_EQ(property(L"CURRENT_LANG"), L"pt");
    EXPECT_EQ(property(L"CURRENT_COUNTRY"), L"BR");
    // The listener runs once, after the change is visible.
    EXPECT_EQ(notified, (std::vector<std::pair<Language, Country>>{{LANG_PT, COUNTRY_BR}}));
    std::vector<std::string> info = log.messages("INFO ");
    // Drops whatever was logged before the change. If the country line is missing, find() returns
    // the end, the whole list is erased and the comparison below fails.
    info.erase(info.begin(), std::find(info.begin(), info.end(), "Country is now BR"));
    EXPECT_EQ(info, (std::vector<std::string>{"Country is now BR", "Lang is now pt"}));
    // Saved to the file, not only set in memory.
    EXPECT_EQ(useOptionsFile().getUnsignedShort("Setup.language", 999), COUNTRY_BR);
}

TEST_F(I18nTest, SetLanguageWithoutListenerStillPublishes)
{
    setLanguage(LANG_JA, COUNTRY_JP);
    EXPECT_EQ(property(L"CURRENT_LANG"), L"ja");
    EXPECT_EQ(property(L"CURRENT_COUNTRY"), L"JP");
}

TEST_F(I18nTest, RemovedListenerIsNotCalled)
{
    int calls = 0;
    setLanguageChangeListener([&] { ++calls; });
    setLanguage(LANG_FR, COUNTRY_FR);
    setLanguageChangeListener(nullptr);
    setLanguage(LANG_DE, COUNTRY_DE);
    // Only the change to French counts; the one to German came after the removal.
    EXPECT_EQ(calls, 1);
}

TEST_F(I18nTest, SetCountryTakesTheCountrysLanguage)
{
    // COUNTRY_UNKNOWN is stored as given and not replaced by a default; only the language falls
    // back to English.
    const std::pair<Country, Language> cases[] = {
        {COUNTRY_BR, LANG_PT}, {COUNTRY_US, LANG_EN}, {COUNTRY_JP, LANG_JA},
        {COUNTRY_NL, LANG_NL}, {COUNTRY_UNKNOWN, LANG_EN},
    };
    for (const auto& [country, language] : cases) {
        SCOPED_TRACE(country);
        setCountry(country);
        EXPECT_EQ(currentCountry(), country);
        EXPECT_EQ(currentLanguage(), language);
    }
}

TEST_F(I18nTest, DutchIsShownInEnglishUnderItsOwnFlag)
{
    setLanguage(LANG_NL, COUNTRY_NL);
    EXPECT_EQ(currentLanguageCode(), L"nl");
    // The current language stays Dutch, in the property as well; just the effective one, used for
    // the texts, becomes English.
    EXPECT_EQ(effectiveLanguage(), LANG_EN);
    EXPECT_EQ(effectiveLanguageCode(), L"en");
    EXPECT_EQ(displayCountry(), COUNTRY_NL);
    EXPECT_EQ(property(L"CURRENT_LANG"), L"nl");
}

TEST_F(I18nTest, DisplayCountrySpeaksTheCurrentLanguage)
{
    struct Case {
        Language language;
        Country country;
        Country display;
    };
    // The current country is kept if it speaks the current language, otherwise the language's
    // first country is shown: Portuguese with BR stays BR, but with US becomes PT. An unknown
    // language shows COUNTRY_UK whatever the country.
    const Case cases[] = {
        {LANG_FR, COUNTRY_UK, COUNTRY_FR}, {LANG_PT, COUNTRY_BR, COUNTRY_BR}, {LANG_PT, COUNTRY_US, COUNTRY_PT},
        {LANG_EN, COUNTRY_US, COUNTRY_US}, {LANG_EN, COUNTRY_FR, COUNTRY_UK}, {LANG_RU, COUNTRY_UK, COUNTRY_RU},
        {LANG_UNKNOWN, COUNTRY_FR, COUNTRY_UK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + "/" + std::to_string(c.country));
        setLanguage(c.language, c.country);
        EXPECT_EQ(displayCountry(), c.display);
    }
}

// --- codes and mappings -----------------------------------------------------

TEST(I18nCodesTest, LanguageFromCodeIsExactExceptForJapan)
{
    // JP is a country code, accepted for Japanese in any letter case; the real code ja gets no
    // such leniency, so JA is unknown, like FR.
    const std::pair<std::wstring, Language> cases[] = {
        {L"ja", LANG_JA}, {L"JP", LANG_JA},      {L"jp", LANG_JA},      {L"jP", LANG_JA},
        {L"fr", LANG_FR}, {L"nl", LANG_NL},      {L"ru", LANG_RU},      {L"FR", LANG_UNKNOWN},
        {L"JA", LANG_UNKNOWN}, {L"", LANG_UNKNOWN}, {L"fra", LANG_UNKNOWN}, {L"f", LANG_UNKNOWN},
    };
    // The codes are ASCII, so narrowing them character by character keeps the failure message
    // readable.
    for (const auto& [code, language] : cases)
        EXPECT_EQ(languageFromCode(code), language) << std::string(code.begin(), code.end());
}

TEST(I18nCodesTest, CountryFromCodeIsExact)
{
    // Britain's code here is UK; GB, the code used in locale names, is not known to this lookup.
    const std::pair<std::wstring, Country> cases[] = {
        {L"BR", COUNTRY_BR}, {L"UK", COUNTRY_UK}, {L"JP", COUNTRY_JP}, {L"br", COUNTRY_UNKNOWN},
        {L"GB", COUNTRY_UNKNOWN}, {L"", COUNTRY_UNKNOWN},
    };
    for (const auto& [code, country] : cases)
        EXPECT_EQ(countryFromCode(code), country) << std::string(code.begin(), code.end());
}

TEST(I18nCodesTest, EveryCodeLeadsBackToItsValue)
{
    // Relies on the values running without gaps from LANG_EN to LANG_UNKNOWN, which must stay
    // last. A language added before it is covered without a change here.
    for (int value = LANG_EN; value < LANG_UNKNOWN; ++value) {
        const auto language = static_cast<Language>(value);
        EXPECT_EQ(languageCode(language).size(), 2u) << value;
        EXPECT_EQ(languageFromCode(languageCode(language)), language) << value;
    }
    for (int value = COUNTRY_UK; value < COUNTRY_UNKNOWN; ++value) {
        const auto country = static_cast<Country>(value);
        EXPECT_EQ(countryCode(country).size(), 2u) << value;
        EXPECT_EQ(countryFromCode(countryCode(country)), country) << value;
    }
    EXPECT_EQ(languageCode(LANG_UNKNOWN), L"");
    EXPECT_EQ(countryCode(COUNTRY_UNKNOWN), L"");
}

TEST(I18nCodesTest, FirstCountryOfALanguageIsItsDefault)
{
    const std::pair<Language, Country> cases[] = {
        {LANG_EN, COUNTRY_UK}, {LANG_PT, COUNTRY_PT}, {LANG_JA, COUNTRY_JP},
        {LANG_NL, COUNTRY_NL}, {LANG_RU, COUNTRY_RU}, {LANG_UNKNOWN, COUNTRY_UK},
    };
    for (const auto& [language, country] : cases) {
        EXPECT_EQ(defaultCountryOfLanguage(language), country) << language;
        // The way back does not hold for LANG_UNKNOWN: its default is COUNTRY_UK, whose language
        // is English.
        if (language != LANG_UNKNOWN) {
            EXPECT_EQ(languageOfCountry(country), language) << language;
        }
    }
    // BR and US are not the first country of their language, so the loop above never reaches them.
    EXPECT_EQ(languageOfCountry(COUNTRY_BR), LANG_PT);
    EXPECT_EQ(languageOfCountry(COUNTRY_US), LANG_EN);
    EXPECT_EQ(languageOfCountry(COUNTRY_UNKNOWN), LANG_EN);
}

} // namespace
