/*
 * Gathers facts about a Linux machine from system files and system calls, for two collectors that
 * share the helpers below. LinuxHardwareGroupCollector answers one group at a time with keys and
 * text values, while HardwareInformationLinux fills the fields of a record in one pass. The files
 * are looked up under a root directory that can be another tree than "/"; sysinfo, uname, sysconf
 * and the clock describe the running machine whatever the root.
 */
#include "system/hardwareInfos/HardwareInformationLinux.h"

#include "core/config/Logger.h"
#include "system/hardwareInfos/PortableHardwareSources.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace Vantor {

namespace {

// Nothing means that the file could not be read or is empty; a blank line gives an empty string.
// Trailing blanks are dropped so that callers can compare the whole text, as with "1".
std::optional<std::string> readFirstLine(const fs::path& file)
{
    std::ifstream in(file.string());
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

uint64_t logicalProcessors()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which would turn into a huge number once unsigned.
    return count > 0 ? static_cast<uint64_t>(count) : 0;
}

// Physical cores: logical processors that share a package and a core id
// are hyper-threads of one core.
int32_t physicalCores(const fs::path& root)
{
    // The set drops repeated pairs: four logical processors with (0,0), (0,1), (0,0) and (0,1)
    // count as two cores.
    std::set<std::pair<std::string, std::string>> cores;
    // With an error code, a missing or unreadable directory ends the loop instead of throwing, and
    // the count is then 0.
    boost::system::error_code error;
    const fs::path cpus = root / "sys/devices/system/cpu";
    for (fs::directory_iterator it(cpus, error), end; !error && it != end; it.increment(error)) {
        // The directory also lists entries that are not processors; they have no topology files
        // and are skipped.
        const std::optional<std::string> package = readFirstLine(it->path() / "topology/physical_package_id");
        const std::optional<std::string> core = readFirstLine(it->path() / "topology/core_id");
        if (package && core)
            cores.emplace(*package, *core);
    }
    return static_cast<int32_t>(cores.size());
}

// The monotonic clock stands in for the performance counter: its tick is
// the finest interval the program can time.
uint64_t counterFrequency()
{
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0)
        return 0;
    const uint64_t nanoseconds = static_cast<uint64_t>(resolution.tv_sec) * 1000000000u
        + static_cast<uint64_t>(resolution.tv_nsec);
    // A tick of 1 ns gives 1000000000 and one of 4 ms, 4000000 ns, gives 250. The zero test
    // prevents a division by zero, and a tick longer than one second also gives 0.
    return nanoseconds == 0 ? 0 : 1000000000u / nanoseconds;
}

// The kernel lists interfaces by index; that is the order an adapter list
// gives them in.
struct NetInterface {
    long index;
    fs::path directory;
};

std::vector<NetInterface> netInterfaces(const fs::path& classNet)
{
    std::vector<NetInterface> found;
    boost::system::error_code error;
    for (fs::directory_iterator it(classNet, error), end; !error && it != end; it.increment(error)) {
        const std::optional<std::string> index = readFirstLine(it->path() / "ifindex");
        // An interface without a readable index gets 0 and sorts ahead of those with a positive
        // one.
        found.push_back({index ? std::atol(index->c_str()) : 0, it->path()});
    }
    // Directory order is not defined, so equal indexes are settled by path to keep the result
    // repeatable.
    std::sort(found.begin(), found.end(), [](const NetInterface& a, const NetInterface& b) {
        return a.index != b.index ? a.index < b.index : a.directory < b.directory;
    });
    return found;
}

bool isWiredEthernet(const fs::path& directory)
{
    boost::system::error_code error;
    // Wi-Fi interfaces usually report type 1 too, so the type alone would not tell them from wired
    // ones.
    if (directory.filename() == "lo" || fs::exists(directory / "wireless", error)
        || fs::exists(directory / "phy80211", error))
        return false;
    // A missing type file compares unequal to "1" and so counts as not wired.
    return readFirstLine(directory / "type") == std::string("1");
}

// "aa:bb:cc:dd:ee:ff" to "AABBCCDDEEFF"; nothing unless six bytes.
std::optional<std::string> compactMacAddress(const std::string& text)
{
    unsigned int bytes[6];
    char tail = 0;
    // The last %c matches only when something follows the sixth byte. The count is then 7, so a
    // longer address is refused, just like a short one.
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                    &bytes[4], &bytes[5], &tail)
        != 6)
        return std::nullopt;
    std::string compact;
    char hex[3];
    for (const unsigned int byte : bytes) {
        // The leading zero is kept, so that 0x0A gives "0A" and the text stays twelve digits long.
        std::snprintf(hex, sizeof hex, "%02X", byte);
        compact += hex;
    }
    return compact;
}

// "6.1.0-18-amd64" to "6.1".
std::optional<std::string> majorMinor(const std::string& release)
{
    unsigned int major = 0, minor = 0;
    // Both numbers are required: "6" alone gives nothing. What follows the second number is
    // ignored.
    if (std::sscanf(release.c_str(), "%u.%u", &major, &minor) != 2)
        return std::nullopt;
    return std::to_string(major) + "." + std::to_string(minor);
}

std::optional<std::string> kernelVersion(const fs::path& root)
{
    const std::optional<std::string> release = readFirstLine(root / "proc/sys/kernel/osrelease");
    return release ? majorMinor(*release) : std::nullopt;
}

std::string unquote(std::string value)
{
    // The size test keeps a lone quote character from serving as both the opening and the closing
    // one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Empty when the distribution does not name itself, as a missing service
// pack is empty.
std::string distributionName(const fs::path& root)
{
    // The second file is tried when the first cannot be opened. The first one that opens decides,
    // even if it holds no name.
    for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
        std::ifstream in((root / file).string());
        if (!in)
            continue;
        const std::string prefix = "PRETTY_NAME=";
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return unquote(line.substr(prefix.size()));
        return {};
    }
    return {};
}

std::optional<uint64_t> hexNumber(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    try {
        size_t used = 0;
        // Base 0 lets the prefix choose: "0x10de" gives 4318 and "8192" stays decimal. The same
        // function can therefore read the hexadecimal ids and a memory size written in decimal.
        const uint64_t value = std::stoull(*text, &used, 0);
        // Text left over after the number refuses the whole value, so "12ab" does not pass as 12.
        if (used != text->size())
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        // stoull throws when there is no number to read or it does not fit in 64 bits.
        return std::nullopt;
    }
}

// "card0", "card1" …, not the connectors ("card0-DP-1") listed beside them.
bool isCardName(const std::string& name)
{
    // The size test refuses a bare "card", for which all_of would be true over an empty range.
    return name.size() > 4 && name.compare(0, 4, "card") == 0
        && std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The card the firmware booted on is the default adapter; without one,
// the lowest-numbered card.
std::optional<fs::path> displayDevice(const fs::path& classDrm)
{
    std::vector<fs::path> cards;
    boost::system::error_code error;
    // A card without a vendor file is left out, since graphics() identifies the adapter by that
    // file.
    for (fs::directory_iterator it(classDrm, error), end; !error && it != end; it.increment(error))
        if (isCardName(it->path().filename().string()) && fs::exists(it->path() / "device/vendor", error))
            cards.push_back(it->path() / "device");
    std::sort(cards.begin(), cards.end(), [](const fs::path& a, const fs::path& b) {
        // Each path ends in "device", so the card's name is that of the parent directory.
        const std::string an = a.parent_path().filename().string(), bn = b.parent_path().filename().string();
        // Shorter names come first, which gives numeric order: "card2" before "card10", where
        // plain text order would reverse them.
        return an.size() != bn.size() ? an.size() < bn.size() : an < bn;
    });
    for (const fs::path& card : cards)
        if (readFirstLine(card / "boot_vga") == std::string("1"))
            return card;
    if (cards.empty())
        return std::nullopt;
    return cards.front();
}

// Minutes west of UTC of standard time, the daylight-saving part left out.
long standardBiasMinutes()
{
    // Sets the global timezone read below, so it has to run first.
    tzset();
    // timezone is in seconds west of UTC: one hour east is -3600, which gives -60 here and "1"
    // from formatUtcOffset().
    return timezone / 60;
}

} // namespace

std::unique_ptr<HardwareGroupCollector> makePlatformGroupCollector()
{
    return std::make_unique<LinuxHardwareGroupCollector>();
}

LinuxHardwareGroupCollector::LinuxHardwareGroupCollector(fs::path systemRoot)
    : root_(std::move(systemRoot))
{
}

// A key left out of an answer is not remembered as missing: HardwareInformation::ensure() queries
// the group again the next time that key is wanted.
HardwareEntries LinuxHardwareGroupCollector::collect(HardwareGroup group)
{
    switch (group) {
    case HardwareGroup::Processor:
        return processorEntries(logicalProcessors(), counterFrequency());
    case HardwareGroup::Memory:
        return memory();
    case HardwareGroup::Network:
        return network();
    case HardwareGroup::OperatingSystem:
        return operatingSystem();
    case HardwareGroup::TimeZone:
        return timeZone();
    case HardwareGroup::Architecture:
        return architecture();
    case HardwareGroup::Disk:
        return workingVolumeEntries();
    case HardwareGroup::Language:
        return userLanguageEntries();
    case HardwareGroup::Graphics:
        return graphics();
    case HardwareGroup::VideoDriver:
        // Linux keeps no date for an installed video driver.
        return {};
    }
    return {};
}

HardwareEntries LinuxHardwareGroupCollector::memory() const
{
    // The word struct is needed because a function has the same name.
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return {};
    // The sizes are counted in units of mem_unit bytes: 2097152 units of 4096 make 8589934592
    // bytes. A unit of 0 is taken as 1, or the product would be 0. The sizes are widened to 64
    // bits before the multiplication so that it cannot overflow a 32-bit long.
    const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    return {{"RAM_TOTAL", std::to_string(static_cast<uint64_t>(info.totalram) * unit)},
            {"RAM_FREE", std::to_string(static_cast<uint64_t>(info.freeram) * unit)}};
}

HardwareEntries LinuxHardwareGroupCollector::network() const
{
    // The lowest-indexed wired interface with a well-formed address wins; one whose address cannot
    // be read or parsed gives way to the next.
    for (const NetInterface& interface : netInterfaces(root_ / "sys/class/net")) {
        if (!isWiredEthernet(interface.directory))
            continue;
        const std::optional<std::string> address = readFirstLine(interface.directory / "address");
        if (const std::optional<std::string> compact = address ? compactMacAddress(*address) : std::nullopt)
            return {{"MAC_ADDRESS", *compact}};
    }
    return {};
}

HardwareEntries LinuxHardwareGroupCollector::operatingSystem() const
{
    // OS_DETAIL is present even when its text is empty, whereas OS_VERSION is left out when the
    // release cannot be read.
    HardwareEntries entries{{"OS_FAMILY", "Linux"}, {"OS_DETAIL", distributionName(root_)}};
    if (const std::optional<std::string> version = kernelVersion(root_))
        entries["OS_VERSION"] = *version;
    return entries;
}

HardwareEntries LinuxHardwareGroupCollector::timeZone() const
{
    return {{"UTC_OFFSET", formatUtcOffset(standardBiasMinutes())}};
}

HardwareEntries LinuxHardwareGroupCollector::architecture() const
{
    utsname names{};
    if (uname(&names) != 0)
        return {};
    return {{"CPU_ARCH", names.machine}};
}

HardwareEntries LinuxHardwareGroupCollector::graphics() const
{
    const std::optional<fs::path> device = displayDevice(root_ / "sys/class/drm");
    if (!device)
        return {};
    const std::optional<uint64_t> vendor = hexNumber(readFirstLine(*device / "vendor"));
    const std::optional<uint64_t> model = hexNumber(readFirstLine(*device / "device"));
    // Once a card is found both keys are present, and an id that cannot be read becomes "0". The
    // ids are written in decimal, so 0x10de appears as "4318".
    HardwareEntries entries{{"GPU_VENDOR", std::to_string(vendor.value_or(0))},
                            {"GPU_MODEL", std::to_string(model.value_or(0))}};
    // Only drivers of cards with memory of their own publish its size.
    if (const std::optional<std::string> memory = readFirstLine(*device / "mem_info_vram_total"))
        if (const std::optional<uint64_t> bytes = hexNumber(memory))
            entries["GPU_MEMORY"] = std::to_string(*bytes);
    return entries;
}

std::unique_ptr<HardwareInformationAbstract> makePlatformCollector(HardwareInformationProxy* record)
{
    return std::make_unique<HardwareInformationLinux>(record);
}

HardwareInformationLinux::HardwareInformationLinux(HardwareInformationProxy* record)
    : HardwareInformationAbstract(record)
{
}

// The steps write through record_, so the record has to exist for as long as this runs.
void HardwareInformationLinux::collect()
{
    LOG_INFO(L"Recuperation des informations materielles Linux");
    collectOperatingSystem();
    collectKernelVersion();
    collectProcessorCount();
    collectClockFrequency();
    collectMemory();
    collectDiskSpace();
}

void HardwareInformationLinux::collectKernelVersion()
{
    LOG_INFO(L"\t->collectKernelVersion");
    // A failed read empties the field instead of keeping its former value.
    record_->osVersion = kernelVersion(record_->systemRoot()).value_or("");
    record_->osServicePack = distributionName(record_->systemRoot());
}

void HardwareInformationLinux::collectProcessorCount()
{
    LOG_INFO(L"\t->collectProcessorCount");
    record_->processorCount = static_cast<int32_t>(logicalProcessors());
    // Stays at 0 when the system publishes no topology, even though processorCount is known.
    record_->coreCount = physicalCores(record_->systemRoot());
}

void HardwareInformationLinux::collectClockFrequency()
{
    LOG_INFO(L"\t->collectClockFrequency");
    timespec resolution{};
    // counterFrequency() gives 0 both for a failed call and for a tick that is too long; asking
    // the clock here first lets the log tell the two apart. Either way the field keeps its former
    // value.
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) {
        LOG_ERROR(L"Unable to get a performance frequency");
        return;
    }
    const uint64_t frequency = counterFrequency();
    if (frequency == 0) {
        LOG_ERROR(L"The performance frequency is not valid");
        return;
    }
    // This is the rate of the monotonic clock in MHz: a tick of 1 ns gives 1000000000 / 1000000 =
    // 1000.
    record_->cpuFrequencyMHz = static_cast<float>(static_cast<double>(frequency) / 1000000.0);
}

void HardwareInformationLinux::collectMemory()
{
    LOG_INFO(L"\t->collectMemory");
    struct sysinfo info {};
    // When the call fails, totalMemory keeps the value it had.
    if (sysinfo(&info) == 0)
        record_->totalMemory = static_cast<uint64_t>(info.totalram) * (info.mem_unit == 0 ? 1 : info.mem_unit);
}

} // namespace Vantor
