#pragma once

// The Windows sources of the machine facts. Each query asks the running
// system and answers nothing when the system refuses; none logs. They need
// only the C++ library and Windows, so a Windows machine (or wine) can
// check them on their own.

#include <cstdint>
#include <optional>
#include <string>

namespace Vantor::windowsHardware {

// Logical processors of the system.
uint32_t logicalProcessors();

// Processor cores, each counted once however many hyper-threads it runs;
// 0 when the system does not say.
uint32_t physicalCores();

// The performance counter's frequency in Hz: nothing when the call fails,
// 0 when the counter says so (the callers tell the two apart).
std::optional<uint64_t> counterFrequency();

struct MemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
};
MemoryStatus memoryStatus();

// The hardware address of the first Ethernet adapter the system lists, as
// 12 upper-case hexadecimal digits.
std::optional<std::string> firstEthernetAddress();

struct VersionInfo {
    unsigned long major = 0;
    unsigned long minor = 0;
    std::string servicePack; // UTF-8, empty when none is installed
};
std::optional<VersionInfo> versionInfo();

// Minutes west of UTC of standard time, daylight saving left out.
std::optional<long> standardBiasMinutes();

// The newest Direct3D runtime that creates a device on the default adapter.
struct Direct3DSupport {
    std::string installed;    // "11", "10.1", "10" or "9.0"
    std::string featureLevel; // see featureLevelText()
    // Of the adapter's DXGI description; 0 when it cannot be read (always
    // so through Direct3D 9).
    uint64_t vendor = 0;
    uint64_t device = 0;
    uint64_t dedicatedMemory = 0;
};
std::optional<Direct3DSupport> probeDirect3D();

// "11.0" … "9.1" for the feature levels a probe can obtain; empty for any
// other value.
std::string featureLevelText(uint32_t level);

// "DriverDate" of the first video controller the management service lists
// (its date-time text, UTF-8). Initialises COM for the multithreaded
// apartment on the calling thread for the time of the query; nothing on a
// thread already in a single-threaded one.
std::optional<std::string> videoDriverDate();

} // namespace Vantor::windowsHardware
