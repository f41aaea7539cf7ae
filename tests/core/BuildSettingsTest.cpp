// The build settings as the program's built-in addresses show them. This file
// is compiled twice: against the build's own settings, and against a
// rendering for HTTPS servers; EXPECTED_SCHEME says which scheme every
// address must then start with.
#include "core/AbstractUpdateErrorNotifier.h"
#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/LanguageTables.h"

#include <vantor/BuildSettings.h>

#include <gmock/gmock.h>

#include <string>
#include <string_view>

using namespace Vantor;

namespace {

constexpr std::string_view kScheme = EXPECTED_SCHEME;

size_t occurrences(std::string_view text, std::string_view part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Every "://" of the text follows the expected scheme; the number of them.
size_t addressesWithTheScheme(std::string_view text)
{
    const size_t addresses = occurrences(text, "://");
    EXPECT_EQ(occurrences(text, std::string(kScheme) + "://"), addresses) << text;
    return addresses;
}

TEST(BuildSettingsTest, TheSchemeIsTheOneThisProgramWasBuiltFor)
{
    EXPECT_EQ(std::string_view(VANTOR_DOWNLOAD_SCHEME), kScheme);
}

TEST(BuildSettingsTest, EveryBuiltInAddressOfTheConfigurationUsesTheScheme)
{
    VantorConfiguration& config = *VantorConfiguration::getInstance();
    size_t addresses = 0;
    for (const auto& [name, value] : config.getAllProperties()) {
        SCOPED_TRACE(wideToUtf8(name));
        addresses += addressesWithTheScheme(wideToUtf8(config.expand(value)));
    }
    // The update server and the two lists below it, the network test page,
    // three news feeds, three changelogs, the full version's page, support
    // and the hardware report.
    EXPECT_EQ(addresses, 13u);
    for (const wchar_t* name : {L"UPDATE_URL", L"TEST_NETWORK_URL", L"NEWS_RSS_URL", L"SUPPORT_URL", L"CHANGELOG_URL",
                                L"REPORT_HTTP_PAGE"})
        EXPECT_EQ(wideToUtf8(config.getProperty(name)).rfind(std::string(kScheme) + "://", 0), 0u) << name;
}

TEST(BuildSettingsTest, TheHelpSiteUsesTheScheme)
{
    AbstractUpdateErrorNotifier::setHelpSiteForTesting(L"");
    EXPECT_EQ(wideToUtf8(AbstractUpdateErrorNotifier::helpSite()),
              std::string(kScheme) + "://" + VANTOR_SUPPORT_SITE_HOST);
}

TEST(BuildSettingsTest, EveryAddressInTheTranslationsUsesTheScheme)
{
    size_t addresses = 0;
    for (const i18n::BuiltInText& text : i18n::builtInTexts()) {
        SCOPED_TRACE(text.key);
        addresses += addressesWithTheScheme(text.utf8Text);
    }
    // The support link and the game's download page, in eight languages.
    EXPECT_EQ(addresses, 16u);
}

} // namespace
