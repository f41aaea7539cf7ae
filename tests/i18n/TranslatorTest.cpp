/*
 * Checks the translation tables from two sides. The raw built-in texts, gathered by
 * sourceTables(), are compared between languages for keys, placeholders and access keys, while
 * calls to Translator show the expanded texts, the fallbacks and the errors these log. Translator
 * is used through static calls, so the fixture refills its tables before each test and undoes what
 * setText() left there. Logged errors are part of the behaviour checked here: a text taken from
 * English in place of a missing one logs a line, except in Dutch.
 */
#include "i18n/Translator.h"

#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/LanguageTables.h"
#include "support/LogCapture.h"
#include "support/OptionsSandbox.h"
#include "support/TestSandbox.h"

#include <vantor/BuildSettings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace Vantor::i18n;
using Vantor::Translator;

namespace {

// English is left out as the reference and Dutch because it has no texts of its own; the loops
// over this list expect a table for each language in it.
const Language kTranslatedLanguages[] = {LANG_FR, LANG_ES, LANG_DE, LANG_IT, LANG_PT, LANG_JA, LANG_RU};

std::string nameOf(Language language)
{
    return Vantor::wideToUtf8(languageCode(language));
}

// The texts as the translators wrote them, unexpanded: language -> key -> text.
std::map<Language, std::map<std::string, std::string>> sourceTables()
{
    // A language without built-in texts gets no entry at all, which the Dutch check relies on.
    // Should a key occur twice for a language, the later text replaces the earlier one.
    std::map<Language, std::map<std::string, std::string>> tables;
    for (const BuiltInText& text : builtInTexts())
        tables[text.language][text.key] = text.utf8Text;
    return tables;
}

// What printf will consume, in order: every conversion such as "%3.2f",
// "%ls" or "%%"; a '%' that starts no valid conversion appears as "%?".
// Property references are taken out first, since "{%GAME_NAME%}" is no
// conversion.
std::vector<std::string> printfConversions(const std::string& text)
{
    static const std::regex reference(R"(\{%[A-Z0-9_]*%\})");
    // Flags, width, precision, length modifier and conversion letter: in "%3.2f" they are nothing,
    // 3, .2, nothing and f. The space is a flag, so "50% de" yields the conversion "% d".
    static const std::regex conversion(R"(%[-+ #0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcsp%])");
    const std::string plain = std::regex_replace(text, reference, "");
    std::vector<std::string> found;
    // Each pass moves past what it found, so the second '%' of "%%" does not start another
    // conversion: "%3.2f%% (%s)" gives "%3.2f", "%%" and "%s".
    for (size_t at = plain.find('%'); at != std::string::npos; at = plain.find('%', at)) {
        std::smatch match;
        // match_continuous ties the match to this '%'. Without it the search would run ahead to a
        // later conversion and a stray '%' would go unreported.
        if (std::regex_search(plain.cbegin() + static_cast<std::ptrdiff_t>(at), plain.cend(), match, conversion,
                              std::regex_constants::match_continuous)) {
            found.push_back(match.str());
            at += static_cast<size_t>(match.length());
        } else {
            found.push_back("%?");
            ++at;
        }
    }
    return found;
}

std::vector<std::string> propertyReferences(const std::string& text)
{
    static const std::regex reference(R"(\{%[A-Z0-9_]*%\})");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

std::set<std::string> keysOf(const std::map<std::string, std::string>& table)
{
    std::set<std::string> keys;
    for (const auto& [key, text] : table)
        keys.insert(key);
    return keys;
}

std::set<std::string> difference(const std::set<std::string>& left, const std::set<std::string>& right)
{
    std::set<std::string> result;
    // Needs both ranges sorted, which std::set ensures. The result holds what is in left and not
    // in right, so swapping the arguments turns missing keys into extra ones.
    std::set_difference(left.begin(), left.end(), right.begin(), right.end(), std::inserter(result, result.end()));
    return result;
}

class TranslatorTest : public ::testing::Test {
protected:
    // The members below are built before this body runs, so the log capture and the options
    // sandbox are in place when the tables are filled.
    TranslatorTest() { Translator::fillTables(); }

    std::vector<std::string> errors() const { return log.messages("ERROR"); }

    // Declared first because the log and the options take their file paths from it; it is also
    // destroyed last.
    Vantor::test::TestSandbox sandbox;
    Vantor::test::LogCapture log{sandbox / "vantor.log"};
    Vantor::test::OptionsSandbox options{sandbox / "vantor.xml", Vantor::test::OptionsSandbox::Reading::Never};
};

// --- the built-in tables ----------------------------------------------------

TEST_F(TranslatorTest, TablesHoldEveryBuiltInText)
{
    // The counts follow from the differences in the next test: 114 English keys less 6 missing
    // give 108 for Portuguese, and 114 less 2 plus 1 extra give 113 for Russian. A text added to
    // or removed from a table has to be reflected here.
    const std::pair<Language, size_t> counts[] = {
        {LANG_EN, 114}, {LANG_FR, 113}, {LANG_ES, 112}, {LANG_DE, 112}, {LANG_IT, 112},
        {LANG_PT, 108}, {LANG_JA, 112}, {LANG_NL, 0},   {LANG_RU, 113},
    };
    for (const auto& [language, count] : counts)
        EXPECT_EQ(Translator::entryCount(language), count) << nameOf(language);
}

TEST_F(TranslatorTest, TranslationsCoverTheEnglishKeysWithDocumentedExceptions)
{
    // The hardware button's label exists in English and French only; the
    // other languages show the English one.
    const std::set<std::string> englishOnly{"I18N_BUTTON_SEND_LOG", "I18N_SHOW_HARDWARECONFIG_BUTTON"};
    const std::set<std::string> missingInPortuguese{"I18N_BUTTON_SEND_LOG", "I18N_SHOW_HARDWARECONFIG_BUTTON",
                                                    "I18N_OTHER_LABEL_PAGE",
                                                    "I18N_QUIT_GAME_BEFORE_UPDATE", "I18N_SYSTRAY_ON_LAUNCH_OPT",
                                                    "I18N_SYSTRAY_ON_REDUCE_OPT"};
    struct Expected {
        Language language;
        std::set<std::string> missing;
        std::set<std::string> extra;
    };
    const Expected expectations[] = {
        {LANG_FR, {"I18N_BUTTON_SEND_LOG"}, {}},
        {LANG_ES, englishOnly, {}},
        {LANG_DE, englishOnly, {}},
        {LANG_IT, englishOnly, {}},
        {LANG_PT, missingInPortuguese, {}},
        {LANG_JA, englishOnly, {}},
        {LANG_RU, englishOnly, {"I18N_KEY"}},
    };

    auto tables = sourceTables();
    const std::set<std::string> english = keysOf(tables[LANG_EN]);
    for (const Expected& expected : expectations) {
        const std::set<std::string> translated = keysOf(tables[expected.language]);
        EXPECT_EQ(difference(english, translated), expected.missing) << nameOf(expected.language);
        EXPECT_EQ(difference(translated, english), expected.extra) << nameOf(expected.language);
    }
    // count() and not operator[], which would insert the empty table whose absence is being
    // checked.
    EXPECT_EQ(tables.count(LANG_NL), 0u);
}

TEST_F(TranslatorTest, TranslationsKeepTheEnglishPlaceholdersInOrder)
{
    auto tables = sourceTables();
    const std::map<std::string, std::string>& english = tables[LANG_EN];
    for (const auto& [key, text] : english) {
        const std::vector<std::string> conversions = printfConversions(text);
        // Checking English alone is enough: for a shared key, a "%?" in a translation makes its
        // list differ from the English one in the loop below.
        EXPECT_EQ(std::count(conversions.begin(), conversions.end(), "%?"), 0) << key;
    }

    for (const Language language : kTranslatedLanguages) {
        for (const auto& [key, text] : tables[language]) {
            const auto reference = english.find(key);
            if (reference == english.end())
                continue; // the documented extra keys, checked above
            // Order counts because printf takes its arguments by position. A numbered form such as
            // "%1$s" does not help a translator to swap two of them: it matches no conversion here
            // and shows up as "%?".
            EXPECT_EQ(printfConversions(text), printfConversions(reference->second)) << nameOf(language) << " " << key;
            EXPECT_EQ(propertyReferences(text), propertyReferences(reference->second))
                << nameOf(language) << " " << key;
        }
    }
}

TEST_F(TranslatorTest, TrayMenuTextsKeepOneAccessKey)
{
    const char* const trayKeys[] = {"I18N_SYSTRAY_EXIT", "I18N_SYSTRAY_MAXIMIZE", "I18N_SYSTRAY_OPTIONS",
                                    "I18N_SYSTRAY_PLAY"};
    auto tables = sourceTables();
    // at() throws when a language lacks one of these keys, which fails the test. Dutch has no
    // table and is therefore not visited. A doubled "&&" would count as two and fail.
    for (const auto& [language, table] : tables)
        for (const char* key : trayKeys)
            EXPECT_EQ(std::count(table.at(key).begin(), table.at(key).end(), '&'), 1) << nameOf(language) << " " << key;
}

// Texts whose characters the generation step must carry through unchanged:
// escapes, a trailing space, quotes, '?', non-ASCII letters, build-setting hosts.
TEST_F(TranslatorTest, BuiltInTextsArriveAsWritten)
{
    const std::wstring supportHost = Vantor::utf8ToWide(VANTOR_SUPPORT_SITE_HOST);
    const std::wstring gameHost = Vantor::utf8ToWide(VANTOR_GAME_SITE_HOST);
    struct Case {
        Language language;
        const char* key;
        std::wstring expected;
    };
    const Case cases[] = {
        {LANG_EN, "I18N_VANTOR_VERSION", L"Updater version: %s "},
        {LANG_EN, "I18N_BUTTON_SEND_LOG", L"\u00A4"},
        {LANG_EN, "I18N_UI_MAIN_INFO", L"Updating \u2018%s\u2019 from %s to %s"},
        {LANG_EN, "I18N_SYSTRAY_ON_REDUCE_OPT",
         L"Place the updater in the systray notification area when clicking on \"Minimize\"."},
        {LANG_EN, "I18N_REBOOT_NEEDED",
         L"Your computer needs to be rebooted to finish the installation of Kelto.\nDo you want to reboot now?"},
        {LANG_EN, "I18N_UI_DOWNLOADING_INFO", L"Downloading %s/%s : %3.2f%% (%s)"},
        {LANG_EN, "I18N_ORVANE_SUPPORT_LINK", L"http://" + supportHost + L"/en"},
        {LANG_FR, "I18N_ORVANE_SUPPORT_LINK", L"http://" + supportHost + L"/fr"},
        {LANG_EN, "I18N_NO_SOUND_ENGINE",
         L"The sound engine cannot be found. Please install the latest version of Kelto from this location:\n http://" +
             gameHost + L"/download"},
        {LANG_PT, "I18N_DOWNLOADING", L"Baixando \"%ls\" (%ls)"},
        {LANG_FR, "I18N_KILOBYTE", L"%.0f Ko"},
        {LANG_JA, "I18N_YES", L"\u306F\u3044"},
        {LANG_RU, "I18N_YES", L"\u0414\u0430"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Translator::translate(c.language, c.key), c.expected) << nameOf(c.language) << " " << c.key;
    // A fallback to English would have logged an error, so an empty list shows that each text was
    // found in the language asked for.
    EXPECT_TRUE(errors().empty());
}

TEST_F(TranslatorTest, FillTablesExpandsWithThePropertiesOfTheMoment)
{
    EXPECT_EQ(Translator::translate(LANG_EN, "I18N_TASKBAR_NAME"), L"Kelto updater");
    Translator::setText(LANG_FR, "I18N_YES", "Ouais");

    Vantor::VantorConfiguration::getInstance()->setProperty(L"GAME_NAME", L"Other");
    Translator::fillTables();

    EXPECT_EQ(Translator::translate(LANG_EN, "I18N_TASKBAR_NAME"), L"Other updater");
    EXPECT_EQ(Translator::translate(LANG_FR, "I18N_TASKBAR_NAME"), L"Mise \u00E0 jour de Other");
    // A text set by hand does not survive a refill.
    EXPECT_EQ(Translator::translate(LANG_FR, "I18N_YES"), L"Oui");
}

TEST_F(TranslatorTest, SetTextReplacesWithTheExpandedText)
{
    Translator::setText(LANG_DE, "I18N_YES", "Jawohl, {%GAME_NAME%}");
    Translator::setText(LANG_DE, "I18N_NEW_KEY", "Neu");
    EXPECT_EQ(Translator::translate(LANG_DE, "I18N_YES"), L"Jawohl, Kelto");
    EXPECT_EQ(Translator::translate(LANG_DE, "I18N_NEW_KEY"), L"Neu");
    // 112 built-in German texts plus the new key; replacing I18N_YES adds none.
    EXPECT_EQ(Translator::entryCount(LANG_DE), 113u);
    EXPECT_TRUE(errors().empty());
}

// --- lookups and their fallbacks --------------------------------------------

TEST_F(TranslatorTest, DutchReadsEnglishSilently)
{
    // The overload without a language reads the current one, so it is set first; both overloads
    // must agree with English for each key.
    setLanguage(LANG_NL, COUNTRY_NL);
    auto tables = sourceTables();
    for (const auto& [key, text] : tables[LANG_EN]) {
        EXPECT_EQ(Translator::translate(key), Translator::translate(LANG_EN, key)) << key;
        EXPECT_EQ(Translator::translate(LANG_NL, key), Translator::translate(LANG_EN, key)) << key;
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(TranslatorTest, TranslateFollowsTheCurrentLanguage)
{
    setLanguage(LANG_FR, COUNTRY_FR);
    EXPECT_EQ(Translator::translate("I18N_YES"), L"Oui");
    // Setting the country alone switches the language too: Brazil gives Portuguese and the United
    // States English.
    setCountry(COUNTRY_BR);
    EXPECT_EQ(Translator::translate("I18N_YES"), L"Sim");
    setCountry(COUNTRY_US);
    EXPECT_EQ(Translator::translate("I18N_YES"), L"Yes");
}

TEST_F(TranslatorTest, KeyMissingInTheLanguageFallsBackToEnglish)
{
    EXPECT_EQ(Translator::translate(LANG_PT, "I18N_OTHER_LABEL_PAGE"), L"Other");
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"Translation not found for I18N_OTHER_LABEL_PAGE. Using default language"}));
}

TEST_F(TranslatorTest, UnknownKeyComesBackAsItself)
{
    EXPECT_EQ(Translator::translate(LANG_FR, "I18N_NO_SUCH_KEY"), L"I18N_NO_SUCH_KEY");
    EXPECT_EQ(Translator::translate(LANG_EN, "I18N_NOR_THIS_ONE"), L"I18N_NOR_THIS_ONE");
    // The French lookup fails twice, in French and then in English, and logs both; the request for
    // English goes straight to the second step and logs one line.
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Translation not found for I18N_NO_SUCH_KEY. Using default language",
                            "Translation in default language not found for I18N_NO_SUCH_KEY. Returning key",
                            "Translation in default language not found for I18N_NOR_THIS_ONE. Returning key",
                        }));
}

TEST_F(TranslatorTest, SendLogButtonExistsInEnglishOnly)
{
    for (const Language language : kTranslatedLanguages)
        EXPECT_EQ(Translator::translate(language, "I18N_BUTTON_SEND_LOG"), L"\u00A4") << nameOf(language);
    const std::vector<std::string> expected(std::size(kTranslatedLanguages),
                                            "Translation not found for I18N_BUTTON_SEND_LOG. Using default language");
    EXPECT_EQ(errors(), expected);
}

} // namespace
