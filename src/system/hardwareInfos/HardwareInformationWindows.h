/*
 * Declares the two Windows consumers of the machine queries: one answers a single group on
 * request, the other fills a whole summary record. Both take their facts from the windowsHardware
 * functions.
 */
#pragma once

#include "system/hardwareInfos/HardwareInformation.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"
#include "system/hardwareInfos/HardwareQueriesWindows.h"

namespace Vantor {

// The table's groups answered by the running Windows system.
class WindowsHardwareGroupCollector : public HardwareGroupCollector {
public:
    HardwareEntries collect(HardwareGroup group) override;

private:
    // The group helpers are static because they work from the queries alone; collect() picks one
    // per call.
    static HardwareEntries memory();
    static HardwareEntries network();
    static HardwareEntries operatingSystem();
    static HardwareEntries timeZone();
    static HardwareEntries graphics();
    static HardwareEntries videoDriver();
};

// Fills the bug report's summary record.
class HardwareInformationWindows : public HardwareInformationAbstract {
public:
    explicit HardwareInformationWindows(HardwareInformationProxy* record);
    void collect() override;

private:
    void collectWithGetVersionEx();
    // Takes the query's result as an argument, so an empty one has to be handled inside.
    void postTreatmentWithGetVersionEx(const std::optional<windowsHardware::VersionInfo>& version);
    void collectWithGetSystemInfo();
    void postTreatmentWithSystemInfos();
    void collectWithQueryPerformanceFrequency();
    void collectWithGlobalMemoryStatus();
};

} // namespace Vantor
