#include "system/hardwareInfos/HardwareInformation.h"

#include "core/TextConversion.h"

#include <cstdio>

namespace Vantor {

namespace {

struct KeyGroup {
    const char* key;
    HardwareGroup group;
};

// Also the order of refresh(): the keys of one group are not all adjacent,
// so a group whose first key could not be determined may run more than once.
const KeyGroup kKeys[] = {
    {"CPU_FREQ", HardwareGroup::Processor},
    {"CPU_CORES", HardwareGroup::Processor},
    {"CPU_VENDOR", HardwareGroup::Processor},
    {"RAM_FREE", HardwareGroup::Memory},
    {"RAM_TOTAL", HardwareGroup::Memory},
    {"MAC_ADDRESS", HardwareGroup::Network},
    {"OS_FAMILY", HardwareGroup::OperatingSystem},
    {"OS_DETAIL", HardwareGroup::OperatingSystem},
    {"OS_VERSION", HardwareGroup::OperatingSystem},
    {"UTC_OFFSET", HardwareGroup::TimeZone},
    {"CPU_ARCH", HardwareGroup::Architecture},
    {"DISK_SIZE", HardwareGroup::Disk},
    {"DISK_FREE", HardwareGroup::Disk},
    {"USER_LANGUAGE", HardwareGroup::Language},
    {"DIRECT3D_SUPPORTED", HardwareGroup::Graphics},
    {"GPU_VENDOR", HardwareGroup::Graphics},
    {"GPU_MODEL", HardwareGroup::Graphics},
    {"DIRECT3D_INSTALLED", HardwareGroup::Graphics},
    {"GPU_MEMORY", HardwareGroup::Graphics},
    {"VIDEO_DRIVER_INSTALLATION_DATE", HardwareGroup::VideoDriver},
};

} // namespace

std::optional<HardwareGroup> hardwareGroupOfKey(const std::string& key)
{
    for (const KeyGroup& entry : kKeys)
        if (key == entry.key)
            return entry.group;
    return std::nullopt;
}

std::string formatUtcOffset(long biasMinutes)
{
    // The integer is negated before the division so that a zero bias
    // prints "0" and not "-0".
    const double hours = static_cast<double>(-biasMinutes) / 60.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", hours);
    return text;
}

HardwareInformation::HardwareInformation()
    : HardwareInformation(makePlatformGroupCollector())
{
}

HardwareInformation::HardwareInformation(std::unique_ptr<HardwareGroupCollector> collector)
    : collector_(std::move(collector))
{
}

const std::vector<std::string>& HardwareInformation::refreshOrder()
{
    static const std::vector<std::string> order = [] {
        std::vector<std::string> keys;
        for (const KeyGroup& entry : kKeys)
            keys.emplace_back(entry.key);
        return keys;
    }();
    return order;
}

void HardwareInformation::refresh()
{
    for (const std::string& key : refreshOrder())
        ensure(key);
}

bool HardwareInformation::ensure(const std::string& key)
{
    if (entries_.count(key) != 0)
        return true;
    const std::optional<HardwareGroup> group = hardwareGroupOfKey(key);
    if (!group || !collector_)
        return false;
    // insert() keeps an existing value: facts already handed out stay as
    // they were even when the machine changed since.
    for (auto& entry : collector_->collect(*group))
        entries_.insert(std::move(entry));
    return entries_.count(key) != 0;
}

std::vector<std::pair<std::wstring, std::wstring>> HardwareInformation::refreshedWideEntries()
{
    refresh();
    std::vector<std::pair<std::wstring, std::wstring>> wide;
    for (const auto& [key, value] : entries_)
        wide.emplace_back(utf8ToWide(key), utf8ToWide(value));
    return wide;
}

} // namespace Vantor
