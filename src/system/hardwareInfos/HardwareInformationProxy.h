#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Vantor {

class HardwareInformationProxy;

// A platform collector fills one summary record in one go.
class HardwareInformationAbstract {
public:
    explicit HardwareInformationAbstract(HardwareInformationProxy* record)
        : record_(record)
    {
    }
    virtual ~HardwareInformationAbstract() = default;
    virtual void collect() = 0;

protected:
    // The steps whose sources are the same on every system.
    void collectOperatingSystem();
    void collectDiskSpace();

    HardwareInformationProxy* record_; // not owned
};

// The short machine summary of the bug report.
class HardwareInformationProxy {
public:
    HardwareInformationProxy() = default;
    // Tests point the collector at a fake /proc and /sys tree.
    explicit HardwareInformationProxy(boost::filesystem::path systemRoot)
        : systemRoot_(std::move(systemRoot))
    {
    }

    // Never throws: a failing step is logged and the fields keep what was
    // collected before it.
    void collect();

    const boost::filesystem::path& systemRoot() const { return systemRoot_; }

    float cpuFrequencyMHz = 0;
    int32_t coreCount = 0;
    int32_t processorCount = 0;
    uint64_t totalMemory = 0;
    uint64_t diskCapacity = 0;
    std::string osName;
    std::string osVersion;
    std::string osServicePack;

private:
    boost::filesystem::path systemRoot_ = "/";
};

// The machine's own collector (defined next to the platform queries).
std::unique_ptr<HardwareInformationAbstract> makePlatformCollector(HardwareInformationProxy* record);

} // namespace Vantor
