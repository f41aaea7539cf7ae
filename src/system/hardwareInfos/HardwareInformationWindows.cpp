/*
 * Turns the answers of the Windows queries into two outputs: named text entries for one hardware
 * group at a time, and the fields of the bug report's summary record. The group side keeps no
 * state between calls and leaves out entries whose query gave nothing. The summary side runs a
 * fixed series of steps from collect(), which write straight into the record handed to the
 * constructor. There, a version or frequency that cannot be read leaves its fields as they were.
 * The two factory functions give the rest of the program these classes through their base types.
 */
#include "system/hardwareInfos/HardwareInformationWindows.h"

#include "core/config/Logger.h"
#include "system/hardwareInfos/PortableHardwareSources.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Vantor {

namespace {

// The game reads the memory figures as a 32-bit memory status gives them,
// which tops out at 4 GiB less one byte.
std::string memoryFigure(uint64_t bytes)
{
    // Larger amounts are capped, not wrapped: 8 GiB (8589934592) becomes "4294967295", while 2 GiB
    // stays "2147483648".
    return std::to_string(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}

} // namespace

std::unique_ptr<HardwareGroupCollector> makePlatformGroupCollector()
{
    return std::make_unique<WindowsHardwareGroupCollector>();
}

HardwareEntries WindowsHardwareGroupCollector::collect(HardwareGroup group)
{
    switch (group) {
    case HardwareGroup::Processor:
        // A counter that cannot be read and one that reports 0 both reach processorEntries() as 0.
        return processorEntries(windowsHardware::logicalProcessors(), windowsHardware::counterFrequency().value_or(0));
    case HardwareGroup::Memory:
        return memory();
    case HardwareGroup::Network:
        return network();
    case HardwareGroup::OperatingSystem:
        return operatingSystem();
    case HardwareGroup::TimeZone:
        return timeZone();
    case HardwareGroup::Architecture:
        // What the game has always been told, the 64-bit build included:
        // the name describes the instruction set family it reads it for.
        return {{"CPU_ARCH", "x86"}};
    case HardwareGroup::Disk:
        return workingVolumeEntries();
    case HardwareGroup::Language:
        return userLanguageEntries();
    case HardwareGroup::Graphics:
        return graphics();
    case HardwareGroup::VideoDriver:
        return videoDriver();
    }
    // Reached only by a value that matches no case above; it yields no entries.
    return {};
}

HardwareEntries WindowsHardwareGroupCollector::memory()
{
    const windowsHardware::MemoryStatus status = windowsHardware::memoryStatus();
    // Both figures come from a single status call, so they describe the same moment.
    return {{"RAM_TOTAL", memoryFigure(status.totalPhysical)}, {"RAM_FREE", memoryFigure(status.availablePhysical)}};
}

HardwareEntries WindowsHardwareGroupCollector::network()
{
    if (const std::optional<std::string> address = windowsHardware::firstEthernetAddress())
        return {{"MAC_ADDRESS", *address}};
    // Without a suitable adapter the key is absent, which a reader can tell from an empty address.
    return {};
}

HardwareEntries WindowsHardwareGroupCollector::operatingSystem()
{
    // The family is known without asking, so it is present even when the version query fails.
    HardwareEntries entries{{"OS_FAMILY", "Windows"}};
    if (const std::optional<windowsHardware::VersionInfo> version = windowsHardware::versionInfo()) {
        entries["OS_VERSION"] = std::to_string(version->major) + "." + std::to_string(version->minor);
        // Written whenever the version was read, so without a service pack the key exists with an
        // empty text.
        entries["OS_DETAIL"] = version->servicePack;
    }
    return entries;
}

HardwareEntries WindowsHardwareGroupCollector::timeZone()
{
    if (const std::optional<long> bias = windowsHardware::standardBiasMinutes())
        return {{"UTC_OFFSET", formatUtcOffset(*bias)}};
    return {};
}

HardwareEntries WindowsHardwareGroupCollector::graphics()
{
    const std::optional<windowsHardware::Direct3DSupport> support = windowsHardware::probeDirect3D();
    // Either all five entries are given or none is; a runtime whose adapter could not be described
    // still gives all five, with "0" for the last three.
    if (!support)
        return {};
    // The numeric fields are written in decimal: a device id of 0x1000 appears as "4096".
    return {{"DIRECT3D_INSTALLED", support->installed},
            {"DIRECT3D_SUPPORTED", support->featureLevel},
            {"GPU_VENDOR", std::to_string(support->vendor)},
            {"GPU_MODEL", std::to_string(support->device)},
            {"GPU_MEMORY", std::to_string(support->dedicatedMemory)}};
}

HardwareEntries WindowsHardwareGroupCollector::videoDriver()
{
    if (const std::optional<std::string> date = windowsHardware::videoDriverDate())
        return {{"VIDEO_DRIVER_INSTALLATION_DATE", *date}};
    return {};
}

std::unique_ptr<HardwareInformationAbstract> makePlatformCollector(HardwareInformationProxy* record)
{
    return std::make_unique<HardwareInformationWindows>(record);
}

HardwareInformationWindows::HardwareInformationWindows(HardwareInformationProxy* record)
    : HardwareInformationAbstract(record)
{
}

// The disk step can throw, and as the last one it then costs none of the fields filled before it.
// The steps do not read each other's results.
void HardwareInformationWindows::collect()
{
    LOG_INFO(L"Recuperation des informations materielles Windows");
    collectOperatingSystem();
    collectWithGetVersionEx();
    collectWithGetSystemInfo();
    collectWithQueryPerformanceFrequency();
    collectWithGlobalMemoryStatus();
    collectDiskSpace();
}

void HardwareInformationWindows::collectWithGetVersionEx()
{
    LOG_INFO(L"\t->collectWithGetVersionEx");
    postTreatmentWithGetVersionEx(windowsHardware::versionInfo());
}

void HardwareInformationWindows::postTreatmentWithGetVersionEx(
    const std::optional<windowsHardware::VersionInfo>& version)
{
    LOG_INFO(L"\t->postTreatmentWithGetVersionEx");
    // Leaves both version fields untouched, so an unread version keeps the record's earlier
    // values.
    if (!version)
        return;
    record_->osVersion = std::to_string(version->major) + "." + std::to_string(version->minor);
    record_->osServicePack = version->servicePack;
}

void HardwareInformationWindows::collectWithGetSystemInfo()
{
    LOG_INFO(L"\t->collectWithGetSystemInfo");
    // Counts hardware threads; the step called next adds the cores, so a machine with 4 cores of
    // two threads each gets 8 here and 4 there.
    record_->processorCount = static_cast<int32_t>(windowsHardware::logicalProcessors());
    postTreatmentWithSystemInfos();
}

void HardwareInformationWindows::postTreatmentWithSystemInfos()
{
    LOG_INFO(L"\t->postTreatmentWithSystemInfos");
    // A failed core query writes 0 here rather than keeping the old value.
    record_->coreCount = static_cast<int32_t>(windowsHardware::physicalCores());
}

void HardwareInformationWindows::collectWithQueryPerformanceFrequency()
{
    LOG_INFO(L"\t->collectWithQueryPerformanceFrequency");
    // Failure and a reported 0 are logged with different messages, and both leave the field
    // unchanged.
    const std::optional<uint64_t> frequency = windowsHardware::counterFrequency();
    if (!frequency) {
        LOG_ERROR(L"Unable to get a performance frequency");
        return;
    }
    if (*frequency == 0) {
        LOG_ERROR(L"The performance frequency is not valid");
        return;
    }
    // Hz to MHz, divided as double and narrowed only at the end: 10000000 gives 10.0.
    record_->cpuFrequencyMHz = static_cast<float>(static_cast<double>(*frequency) / 1000000.0);
}

void HardwareInformationWindows::collectWithGlobalMemoryStatus()
{
    LOG_INFO(L"\t->collectWithGlobalMemoryStatus");
    // Stored as a number of bytes without the cap that memoryFigure() puts on the RAM_TOTAL entry.
    record_->totalMemory = windowsHardware::memoryStatus().totalPhysical;
}

} // namespace Vantor
