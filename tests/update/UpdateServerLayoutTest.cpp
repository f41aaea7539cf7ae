/*
 * Checks how the addresses on the update server are put together from the UPDATE_URL and
 * GAME_INTERNAL_NAME properties and a version.
 */
#include "update/UpdateServerLayout.h"

#include "core/config/VantorConfiguration.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

using namespace Vantor;

namespace {

TEST(UpdateServerLayout, AddressesKeepTheDoubleSlashOfTheBase)
{
    test::TestSandbox sandbox;
    test::LogCapture log(sandbox / "vantor.log");
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    configuration.setProperty(L"UPDATE_URL", L"http://127.0.0.1:8080/games/kelto2/updater/1.2/");

    // The base ends in a slash and another is added before the file name, giving
    // 1.2//kelto2_1.4.2.xml. A default Version() is written as 0.0, and passing true adds
    // _fantomas before the extension.
    EXPECT_EQ(UpdateServerLayout::definitionsUrl(Version(L"1.4.2"), false),
              L"http://127.0.0.1:8080/games/kelto2/updater/1.2//kelto2_1.4.2.xml");
    EXPECT_EQ(UpdateServerLayout::definitionsUrl(Version(), true),
              L"http://127.0.0.1:8080/games/kelto2/updater/1.2//kelto2_0.0_fantomas.xml");
    EXPECT_EQ(UpdateServerLayout::deprecatedVersionsUrl(),
              L"http://127.0.0.1:8080/games/kelto2/updater/1.2//deprecated_versions.txt");
    EXPECT_EQ(UpdateServerLayout::resetFiltersUrl(),
              L"http://127.0.0.1:8080/games/kelto2/updater/1.2//reset_filters_windows.txt");

    configuration.setProperty(L"GAME_INTERNAL_NAME", L"k\u00e9lto");
    // The version is written out with its minor number, so 2-beta becomes 2.0-beta, and the
    // accented letter stays as it is, without percent encoding.
    EXPECT_EQ(UpdateServerLayout::definitionsUrl(Version(L"2-beta"), false),
              L"http://127.0.0.1:8080/games/kelto2/updater/1.2//k\u00e9lto_2.0-beta.xml");
}

} // namespace
