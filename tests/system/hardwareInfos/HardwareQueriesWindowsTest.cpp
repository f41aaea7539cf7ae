// The Windows sources of the machine facts, asked of the running system.
// Runs on Windows or under wine; a machine without a display device (wine
// without one, a headless server) has no Direct3D device, and a system
// without the management service has no driver date, so those answers may
// be missing but never malformed.

#include "system/hardwareInfos/HardwareQueriesWindows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Vantor::windowsHardware;

namespace {

bool isUpperHex(const std::string& text)
{
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

} // namespace

TEST(HardwareQueriesWindowsTest, ProcessorCountsAndCounter)
{
    const uint32_t logical = logicalProcessors();
    EXPECT_GE(logical, 1u);
    const uint32_t cores = physicalCores();
    EXPECT_GE(cores, 1u);
    EXPECT_LE(cores, logical);

    // Every Windows since XP has a performance counter.
    const std::optional<uint64_t> frequency = counterFrequency();
    ASSERT_TRUE(frequency.has_value());
    EXPECT_GT(*frequency, 0u);
}

TEST(HardwareQueriesWindowsTest, MemoryStatus)
{
    const MemoryStatus status = memoryStatus();
    EXPECT_GT(status.totalPhysical, 0u);
    EXPECT_GT(status.availablePhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
}

TEST(HardwareQueriesWindowsTest, EthernetAddressIsTwelveUpperCaseDigitsWhenPresent)
{
    // A machine with wireless adapters only has none.
    if (const std::optional<std::string> address = firstEthernetAddress()) {
        EXPECT_EQ(address->size(), 12u) << *address;
        EXPECT_TRUE(isUpperHex(*address)) << *address;
    }
}

TEST(HardwareQueriesWindowsTest, VersionAndTimeZone)
{
    const std::optional<VersionInfo> version = versionInfo();
    ASSERT_TRUE(version.has_value());
    EXPECT_GE(version->major, 5u);
    EXPECT_EQ(version->servicePack.find('\0'), std::string::npos);

    // Standard time lies between UTC-12 and UTC+14.
    const std::optional<long> bias = standardBiasMinutes();
    ASSERT_TRUE(bias.has_value());
    EXPECT_GE(*bias, -14 * 60);
    EXPECT_LE(*bias, 12 * 60);
}

TEST(HardwareQueriesWindowsTest, FeatureLevelTexts)
{
    const struct {
        uint32_t level;
        const char* text;
    } cases[] = {
        {0xb000, "11.0"}, {0xa100, "10.1"}, {0xa000, "10.0"}, {0x9300, "9.3"},
        {0x9200, "9.2"},  {0x9100, "9.1"},  {0xb100, ""},     {0xc000, ""}, {0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(featureLevelText(c.level), c.text) << std::hex << c.level;
}

TEST(HardwareQueriesWindowsTest, Direct3DProbeAnswersConsistently)
{
    const std::optional<Direct3DSupport> support = probeDirect3D();
    if (!support)
        return; // no display device
    const struct {
        const char* installed;
        std::vector<std::string> levels;
    } runtimes[] = {
        {"11", {"11.0", "10.1", "10.0", "9.3", "9.2", "9.1"}},
        {"10.1", {"10.1", "10.0", "9.3", "9.2", "9.1"}},
        {"10", {"10.0"}},
        {"9.0", {"9.1"}},
    };
    bool known = false;
    for (const auto& runtime : runtimes) {
        if (support->installed != runtime.installed)
            continue;
        known = true;
        EXPECT_NE(std::find(runtime.levels.begin(), runtime.levels.end(), support->featureLevel), runtime.levels.end())
            << support->installed << " " << support->featureLevel;
    }
    EXPECT_TRUE(known) << support->installed;
    if (support->installed == "9.0") {
        // Direct3D 9 describes no adapter.
        EXPECT_EQ(support->vendor, 0u);
        EXPECT_EQ(support->device, 0u);
        EXPECT_EQ(support->dedicatedMemory, 0u);
    }
}

TEST(HardwareQueriesWindowsTest, VideoDriverDateIsTheSameWhenAskedAgain)
{
    // The second query finds the process's COM security set by the first.
    const std::optional<std::string> first = videoDriverDate();
    const std::optional<std::string> second = videoDriverDate();
    EXPECT_EQ(first, second);
    if (first) {
        EXPECT_FALSE(first->empty());
    }
}

TEST(HardwareQueriesWindowsTest, VideoDriverDateNeedsAThreadFreeForTheMultithreadedApartment)
{
    std::optional<std::string> date = "not asked";
    std::thread singleThreaded([&date] {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        date = videoDriverDate();
        ::CoUninitialize();
    });
    singleThreaded.join();
    EXPECT_FALSE(date.has_value());
}
