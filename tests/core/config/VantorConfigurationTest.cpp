/*
 * Exercises the property store: built-in defaults and overrides, strict number reading, the
 * expansion of {%NAME%} references, and the news and changelog addresses built on top of them. The
 * fixture sets up a sandbox and a log capture before it fetches the configuration, so warnings()
 * and errors() return what a call wrote to the log. Lookups of missing names report on standard
 * output instead, and tests that provoke or rule out such reports capture that stream.
 */
#include "core/config/VantorConfiguration.h"

#include "core/TextConversion.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <vantor/BuildSettings.h>

#include <gtest/gtest.h>

using Vantor::VantorConfiguration;

namespace {

class VantorConfigurationTest : public ::testing::Test {
protected:
    Vantor::test::TestSandbox sandbox;
    // The order of the members counts: the capture needs the sandbox's path, and config is bound
    // to the instance that exists once the capture is in place.
    Vantor::test::LogCapture log{sandbox / "vantor.log"};
    VantorConfiguration& config = *VantorConfiguration::getInstance();

    std::vector<std::string> warnings() const { return log.messages("WARN "); }
    std::vector<std::string> errors() const { return log.messages("ERROR"); }
};

TEST_F(VantorConfigurationTest, EarlierDefaultTableWins)
{
    // Table B says "0", table C "1".
    EXPECT_EQ(config.getProperty(L"ON_GAME_LAUNCH_SYSTRAY"), L"0");
    EXPECT_EQ(config.getProperty(L"SYSTRAY_ON_MINIMIZE_BUTTON_CLICKED"), L"0");
    EXPECT_EQ(config.getProperty(L"GAME_INTERNAL_NAME"), L"kelto2");
    EXPECT_EQ(config.getProperty(L"VANTOR_TEMP_DIR"), L"./_vantor/");
    EXPECT_EQ(config.getProperty(L"GAME_CMD"),
              L"{%GAME_EXECUTABLE%} --lang={%CURRENT_LANG%} --tarn-client-port={%KELTO_SOUND_PROXY_GAME_PORT%} "
              L"--update-server-port={%KELTO_REMOTE_CONTROL_PORT%} ");
}

TEST_F(VantorConfigurationTest, TargetConstantsFollowTheBuild)
{
    // Expected values are derived from the build's own macros, so they hold for whichever target
    // is built; the Linux block below pins two of them to literal text as well.
    EXPECT_EQ(config.getProperty(L"OS_NAME"), Vantor::utf8ToWide(VANTOR_OS_NAME));
    const std::wstring suffix = Vantor::utf8ToWide(VANTOR_EXE_SUFFIX);
    EXPECT_EQ(config.getProperty(L"VANTOR_EXE"), L"Vantor" + suffix);
    EXPECT_EQ(config.getProperty(L"VANTOR_TEMP_FILE"), L"_vtr" + suffix);
    EXPECT_EQ(config.getProperty(L"GAME_EXECUTABLE_DEFAULT"), L"Kelto" + suffix);
    EXPECT_EQ(config.getProperty(L"KELTO_SOUND_PROXY_EXECUTABLE"), L"tarn/Tarn" + suffix);
#ifdef __linux__
    EXPECT_EQ(config.getProperty(L"OS_NAME"), L"LINUX");
    EXPECT_EQ(config.getProperty(L"VANTOR_EXE"), L"Vantor");
#endif
}

TEST_F(VantorConfigurationTest, DownloadHostComesFromTheBuildSettings)
{
    const std::wstring host = Vantor::utf8ToWide(VANTOR_DOWNLOAD_HOST);
    EXPECT_EQ(config.getProperty(L"UPDATE_URL"), L"http://" + host + L"/games/kelto2/updater/1.2/");
    EXPECT_EQ(config.getProperty(L"TEST_NETWORK_URL"), L"http://" + host + L"/games/check.txt");
}

TEST_F(VantorConfigurationTest, SetValueOverridesDefault)
{
    config.setProperty(L"GAME_NAME", L"Other");
    EXPECT_EQ(config.getProperty(L"GAME_NAME"), L"Other");
    // The number is stored as decimal text, so it can be read back both as a string and as a
    // number.
    config.setUnsignedProperty(L"KELTO_REMOTE_CONTROL_PORT", 5000);
    EXPECT_EQ(config.getProperty(L"KELTO_REMOTE_CONTROL_PORT"), L"5000");
    EXPECT_EQ(config.getUnsignedProperty(L"KELTO_REMOTE_CONTROL_PORT"), 5000u);
}

TEST_F(VantorConfigurationTest, UnknownNameIsEmptyAndSaidOnStandardOutput)
{
    testing::internal::CaptureStdout();
    // getProperty and hasProperty both report the missing name, which accounts for the two
    // identical lines below.
    EXPECT_EQ(config.getProperty(L"NO_SUCH_NAME"), L"");
    EXPECT_FALSE(config.hasProperty(L"NO_SUCH_NAME"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No value for property NO_SUCH_NAME\nNo value for property NO_SUCH_NAME\n");
    EXPECT_EQ(log.lines().size(), 1u) << "only the banner";
}

TEST_F(VantorConfigurationTest, NumbersReadStrictly)
{
    struct Case {
        std::wstring text;
        uint32_t asUnsigned;
        int32_t asInt;
    };
    // Text must be a number from its first to its last character. Anything else gives the
    // fallback, 0 for the unsigned reader and -1 for the signed one, as "12abc" shows. The ranges
    // are checked separately: 4294967295 still fits 32 unsigned bits but not the signed type, and
    // 4294967296 fits neither. A caller cannot tell a stored "0" from a failed unsigned read.
    const Case cases[] = {
        {L"42", 42, 42},
        {L"0", 0, 0},
        {L"", 0, -1},
        {L" 7", 0, -1},
        {L"7 ", 0, -1},
        {L"12abc", 0, -1},
        {L"-5", 0, -5},
        {L"4294967295", 4294967295u, -1},
        {L"4294967296", 0, -1},
        {L"2147483647", 2147483647u, 2147483647},
        {L"-2147483648", 0, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Vantor::wideToUtf8(c.text));
        config.setProperty(L"NUMBER", c.text);
        EXPECT_EQ(config.getUnsignedProperty(L"NUMBER"), c.asUnsigned);
        EXPECT_EQ(config.getIntProperty(L"NUMBER"), c.asInt);
    }
    EXPECT_EQ(config.getUnsignedProperty(L"GAME_AUTO_LAUNCH"), 0u);
}

TEST_F(VantorConfigurationTest, AllPropertiesShowWhatGetPropertyGives)
{
    config.setProperty(L"GAME_NAME", L"Set");
    config.setProperty(L"EXTRA", L"x");
    const auto all = config.getAllProperties();
    EXPECT_EQ(all.at(L"GAME_NAME"), L"Set");
    EXPECT_EQ(all.at(L"EXTRA"), L"x");
    EXPECT_EQ(all.at(L"ON_GAME_LAUNCH_SYSTRAY"), L"0");
    EXPECT_EQ(all.at(L"TEST_NETWORK_URL"), config.getProperty(L"TEST_NETWORK_URL"));
    // Goes beyond the samples above: an entry whose listed value differs from a single lookup
    // fails here under its name.
    for (const auto& [name, value] : all)
        EXPECT_EQ(value, config.getProperty(name)) << Vantor::wideToUtf8(name);
}

TEST_F(VantorConfigurationTest, ExpandsDefaultsWithTheirDoubleSlash)
{
    const std::wstring url = config.expand(config.getProperty(L"UPDATE_LISTOFDEPRECATED_URL"));
    // UPDATE_URL already ends in a slash and the default adds another. The doubled slash is
    // expected output, so tidying it up would break this test.
    EXPECT_EQ(url, config.getProperty(L"UPDATE_URL") + L"/deprecated_versions.txt");
    EXPECT_NE(url.find(L"//deprecated_versions.txt"), std::wstring::npos);
    EXPECT_TRUE(warnings().empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(VantorConfigurationTest, ExpandsTheGameCommandInOnePass)
{
    config.setProperty(L"GAME_EXECUTABLE", L"Kelto");
    config.setProperty(L"CURRENT_LANG", L"fr");
    // GAME_EXECUTABLE and CURRENT_LANG are set above, while the two port numbers come from the
    // defaults. The command's trailing space is kept.
    EXPECT_EQ(config.expand(config.getProperty(L"GAME_CMD")),
              L"Kelto --lang=fr --tarn-client-port=8081 --update-server-port=4242 ");
}

TEST_F(VantorConfigurationTest, InsertedValueIsNotScannedAgain)
{
    config.setProperty(L"OUTER", L"<{%INNER%}>");
    config.setProperty(L"INNER", L"inner");
    // Expansion makes one pass over the input, and text it inserts is copied as it is. Resolving
    // the inner reference takes a second call, as the next line shows.
    EXPECT_EQ(config.expand(L"{%OUTER%}"), L"<{%INNER%}>");
    EXPECT_EQ(config.expand(config.expand(L"{%OUTER%}")), L"<inner>");
}

TEST_F(VantorConfigurationTest, UnknownReferenceStaysWithOneWarning)
{
    testing::internal::CaptureStdout();
    // The unknown reference stays literally in the text and the scan goes on, so GAME_NAME behind
    // it is still replaced.
    EXPECT_EQ(config.expand(L"a {%MISSING%} b {%GAME_NAME%}"), L"a {%MISSING%} b Kelto");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(warnings(), std::vector<std::string>{"UNable to expand an unknown property : MISSING"});
}

TEST_F(VantorConfigurationTest, UnclosedReferenceReturnsTheInputUnchanged)
{
    const std::wstring text = L"{%GAME_NAME%} then {%GAME_NAME";
    // One unclosed reference voids the whole expansion: even the complete {%GAME_NAME%} at the
    // start is left as it was.
    EXPECT_EQ(config.expand(text), text);
    EXPECT_EQ(errors(), std::vector<std::string>{"Error while expanding string : no closing bracket : " +
                                                 Vantor::wideToUtf8(text)});
}

TEST_F(VantorConfigurationTest, EmptyReferenceStaysAndTheNextIsExpanded)
{
    // The empty reference is copied through, and scanning resumes right after it, so the following
    // one is expanded normally.
    EXPECT_EQ(config.expand(L"{%%}{%GAME_NAME%}"), L"{%%}Kelto");
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"Error while expanding string: empty property name : {%%}{%GAME_NAME%}"});
    // "{%}" closes on its own percent sign: the same as an empty name.
    EXPECT_EQ(config.expand(L"{%}{%GAME_NAME%}"), L"{%}Kelto");
}

TEST_F(VantorConfigurationTest, EmptiedPropertyIsAbsentAndStaysUnexpanded)
{
    // An empty value counts as no value, and the lookup does not fall back to the default "Kelto".
    config.setProperty(L"GAME_NAME", L"");
    EXPECT_FALSE(config.hasProperty(L"GAME_NAME"));
    EXPECT_EQ(config.expand(L"{%GAME_NAME%}!"), L"{%GAME_NAME%}!");
}

TEST_F(VantorConfigurationTest, NewsAddressPrefersTheLanguageVariant)
{
    testing::internal::CaptureStdout();
    const std::wstring site = Vantor::utf8ToWide(VANTOR_GAME_SITE_HOST);
    EXPECT_EQ(config.newsRssUrl(L"fr"), L"http://" + site + L"/fr/rss/news.xml");
    // A property with the language's own suffix wins over the general address.
    EXPECT_EQ(config.newsRssUrl(L"ja"), config.getProperty(L"NEWS_RSS_URL_JA"));
    // Only the %ls is replaced by the language. The "%20" has to survive, which it would not if
    // the address were used as a printf format.
    config.setProperty(L"NEWS_RSS_URL", L"http://h/%ls/a%20b/news.xml");
    EXPECT_EQ(config.newsRssUrl(L"de"), L"http://h/de/a%20b/news.xml");
    config.setProperty(L"NEWS_RSS_URL", L"http://h/{%CURRENT_LANG%}/news.xml");
    // A {%...%} reference comes back untouched, since newsRssUrl does not expand it.
    EXPECT_EQ(config.newsRssUrl(L"de"), L"http://h/{%CURRENT_LANG%}/news.xml");
    config.setProperty(L"NEWS_RSS_URL", L"http://h/%s/news.xml");
    // "nl" has no address of its own, so the second argument supplies the language put in place of
    // %s.
    EXPECT_EQ(config.newsRssUrl(L"nl", L"en"), L"http://h/en/news.xml") << "a language without a feed of its own";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a missing variant is no missing property";
}

TEST_F(VantorConfigurationTest, ChangelogAddressIsExpandedNotFormatted)
{
    testing::internal::CaptureStdout();
    // Set to the same language as the argument below, so the general address comes out with "de"
    // in its path.
    config.setProperty(L"CURRENT_LANG", L"de");
    const std::wstring site = Vantor::utf8ToWide(VANTOR_GAME_SITE_HOST);
    EXPECT_EQ(config.changelogUrl(L"de"), L"http://" + site + L"/de/mmorpg-communaute/mises-jour");
    // As with the news address, a property for the language itself takes precedence.
    EXPECT_EQ(config.changelogUrl(L"ru"), config.getProperty(L"CHANGELOG_URL_RU"));
    testing::internal::GetCapturedStdout();
}

} // namespace
