/*
 * Checks how proxy settings are combined from saved options and the proxy variables of the
 * environment, and that a password is not written out in readable form. The fixture gives each
 * test its own sandbox, log, environment and options file, and tests then set variables or save
 * settings before loading them.
 */
#include "system/ProxySettings.h"

#include "core/Options.h"
#include "support/LogCapture.h"
#include "support/OptionsSandbox.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

using Vantor::Options;
using Vantor::ProxySettings;

namespace {

class ProxySettingsTest : public ::testing::Test {
protected:
    // Clearing the proxy variables first keeps the settings of the machine running the tests out
    // of the results.
    void SetUp() override { environment.withoutSystemProxy(); }

    // Must stay the first member: the log and the options build their file paths from it, and
    // members are destroyed in reverse order.
    Vantor::test::TestSandbox sandbox;
    Vantor::test::LogCapture log{sandbox / "vantor.log"};
    Vantor::test::ScopedEnvironment environment;
    Vantor::test::OptionsSandbox options{sandbox / "vantor.xml"};
};

TEST_F(ProxySettingsTest, WithoutEntriesTheSystemDecidesAndNoProxyIsNamed)
{
    ProxySettings settings = ProxySettings::loadProxySettings();
    EXPECT_FALSE(settings.enabled);
    EXPECT_EQ(settings.host, "");
    EXPECT_EQ(settings.port, 0);
    EXPECT_EQ(settings.type, ProxySettings::HTTP);

    environment.set("http_proxy", "http://proxy.lan:3128/");
    settings = ProxySettings::loadProxySettings();
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.host, "") << "the system's server entry is not taken over";
}

TEST_F(ProxySettingsTest, SystemProxyComesFromTheEnvironment)
{
    EXPECT_FALSE(ProxySettings::getSystemProxySettings().enabled);
    environment.set("all_proxy", "socks5://127.0.0.1:1080");
    auto system = ProxySettings::getSystemProxySettings();
    EXPECT_TRUE(system.enabled);
    EXPECT_EQ(system.server, "socks5://127.0.0.1:1080");
    // `all_proxy` is still set here, so this also shows that the HTTP variable takes precedence.
    environment.set("HTTP_PROXY", "http://upper:8080");
    EXPECT_EQ(ProxySettings::getSystemProxySettings().server, "http://upper:8080");
}

TEST_F(ProxySettingsTest, SavedSettingsLoadBackAndTheSavedFlagWinsOverTheSystem)
{
    // The system has a proxy enabled, so the false loaded below can only come from the saved flag.
    environment.set("http_proxy", "http://proxy.lan:3128/");
    ProxySettings saved;
    saved.enabled = false;
    saved.host = "127.0.0.1";
    saved.port = 8888;
    saved.login = "joueur";
    saved.password = "p\xC3\xA0ss w0rd";
    saved.type = ProxySettings::SOCKS5;
    ProxySettings::saveProxySettings(saved);
    ASSERT_TRUE(Options::getInstance()->save());

    // Reopening comes after the save to disk, so the values must survive the trip through the
    // file.
    options.reopen();
    const ProxySettings loaded = ProxySettings::loadProxySettings();
    EXPECT_FALSE(loaded.enabled);
    EXPECT_EQ(loaded.host, "127.0.0.1");
    EXPECT_EQ(loaded.port, 8888);
    EXPECT_EQ(loaded.login, "joueur");
    EXPECT_EQ(loaded.password, "p\xC3\xA0ss w0rd");
    EXPECT_EQ(loaded.type, ProxySettings::SOCKS5);

    // The search uses only the plain ASCII end of the password, so a different encoding of its
    // accented letter could not hide a readable copy.
    EXPECT_EQ(Vantor::test::readFile(sandbox / "vantor.xml").find("w0rd"), std::string::npos);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("w0rd"), std::string::npos);
}

} // namespace
