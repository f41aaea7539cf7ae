#pragma once

#include "core/Singleton.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vantor {

// Keys and values are UTF-8; std::map keeps them in byte-wise key order,
// which is the order every reader walks them in.
using HardwareEntries = std::map<std::string, std::string>;

// The keys come in groups because one operating-system query answers
// several of them at once.
enum class HardwareGroup {
    Processor,
    Memory,
    Network,
    OperatingSystem,
    TimeZone,
    Architecture,
    Disk,
    Language,
    Graphics,
    VideoDriver,
};

std::optional<HardwareGroup> hardwareGroupOfKey(const std::string& key);

// Answers one group with the keys it could determine; a key it could not
// determine is simply left out of the answer.
class HardwareGroupCollector {
public:
    virtual ~HardwareGroupCollector() = default;
    virtual HardwareEntries collect(HardwareGroup group) = 0;
};

// The machine's own collector (defined next to the platform queries).
std::unique_ptr<HardwareGroupCollector> makePlatformGroupCollector();

// "UTC_OFFSET" text for a time-zone bias in minutes west of UTC.
std::string formatUtcOffset(long biasMinutes);

// The table of machine facts. Filled lazily, group by group; an entry, once
// there, is never replaced nor removed, so every reader of one process sees
// the same facts. Not thread-safe: refresh() and entries() must not run on
// two threads at once.
class HardwareInformation : public Singleton<HardwareInformation> {
public:
    // Tests build their own tables over a collector of their choice.
    explicit HardwareInformation(std::unique_ptr<HardwareGroupCollector> collector);

    void refresh();
    bool ensure(const std::string& key);
    HardwareEntries entries() const { return entries_; }

    // What the "sysinfos" switch prints: refresh(), then every entry in key
    // order, both sides converted to wide text.
    std::vector<std::pair<std::wstring, std::wstring>> refreshedWideEntries();

    // Every key refresh() ensures, in the order it ensures them.
    static const std::vector<std::string>& refreshOrder();

private:
    friend class Singleton<HardwareInformation>;
    HardwareInformation();

    std::unique_ptr<HardwareGroupCollector> collector_;
    HardwareEntries entries_;
};

} // namespace Vantor
