#pragma once

#include "system/hardwareInfos/HardwareInformation.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"

#include <boost/filesystem/path.hpp>

namespace Vantor {

// The table's groups answered from Linux sources. Files under /proc, /sys
// and /etc are read below `systemRoot`, so tests can hand in a small fake
// tree; system calls (sysconf, sysinfo, clock_getres, uname, CPUID) always
// ask the running machine.
class LinuxHardwareGroupCollector : public HardwareGroupCollector {
public:
    explicit LinuxHardwareGroupCollector(boost::filesystem::path systemRoot = "/");
    HardwareEntries collect(HardwareGroup group) override;

private:
    HardwareEntries memory() const;
    HardwareEntries network() const;
    HardwareEntries operatingSystem() const;
    HardwareEntries timeZone() const;
    HardwareEntries architecture() const;
    HardwareEntries graphics() const;

    boost::filesystem::path root_;
};

// Fills the bug report's summary record.
class HardwareInformationLinux : public HardwareInformationAbstract {
public:
    explicit HardwareInformationLinux(HardwareInformationProxy* record);
    void collect() override;

private:
    void collectKernelVersion();
    void collectProcessorCount();
    void collectClockFrequency();
    void collectMemory();
};

} // namespace Vantor
