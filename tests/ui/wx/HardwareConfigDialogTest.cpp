#include "ui/wx/HardwareConfigDialog.h"

#include "support/LogCapture.h"
#include "support/TestSandbox.h"
#include "system/hardwareInfos/HardwareInformation.h"

#include <gtest/gtest.h>

using namespace Vantor;

namespace {

// A machine whose facts the test knows, the network card's address among them.
class KnownMachine : public HardwareGroupCollector {
public:
    HardwareEntries collect(HardwareGroup group) override
    {
        switch (group) {
        case HardwareGroup::Processor:
            return {{"CPU_CORES", "4"}, {"CPU_VENDOR", "GenuineIntel"}};
        case HardwareGroup::Network:
            return {{"MAC_ADDRESS", "00:16:3e:12:34:56"}};
        case HardwareGroup::OperatingSystem:
            return {{"OS_FAMILY", "Linux"}};
        default:
            return {};
        }
    }
};

TEST(HardwareConfigDialogTest, ListsEveryFactInKeyOrderExceptTheNetworkAddress)
{
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    HardwareInformation information(std::make_unique<KnownMachine>());
    HardwareConfigDialog dialog(nullptr, &information);
    EXPECT_EQ(dialog.fillListing(), "CPU_CORES : 4\nCPU_VENDOR : GenuineIntel\nOS_FAMILY : Linux\n");
    // A second reading replaces the listing instead of adding to it.
    EXPECT_EQ(dialog.fillListing(), "CPU_CORES : 4\nCPU_VENDOR : GenuineIntel\nOS_FAMILY : Linux\n");
}

} // namespace
