/*
 * Builds three small groups of key and value for the hardware table: the processor, the volume of
 * the working directory and the user's language. The functions keep no state and do not depend on
 * each other. In the processor and language groups a value that cannot be had is left out as a
 * key, not stored empty.
 */
#include "system/hardwareInfos/PortableHardwareSources.h"

#include "core/TextConversion.h"
#include "platform/UserLocale.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/operations.hpp>

#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace fs = boost::filesystem;

namespace Vantor {

namespace {

// The vendor's 12 characters of the identification instruction, leaf 0.
std::optional<std::string> cpuVendor()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0)
        return std::nullopt;
    std::string vendor;
    // The text lies in EBX, EDX, ECX, in that order, with the lowest byte of each first: EBX
    // 0x756E6547 gives "Genu".
    for (const unsigned int reg : {ebx, edx, ecx})
        for (int shift = 0; shift < 32; shift += 8)
            vendor += static_cast<char>((reg >> shift) & 0xFF);
    return vendor;
#else
    return std::nullopt;
#endif
}

} // namespace

HardwareEntries processorEntries(uint64_t logicalProcessors, uint64_t counterFrequency)
{
    HardwareEntries entries{{"CPU_CORES", std::to_string(logicalProcessors)}};
    if (counterFrequency == 0)
        return entries;
    entries["CPU_FREQ"] = std::to_string(counterFrequency);
    if (const std::optional<std::string> vendor = cpuVendor())
        entries["CPU_VENDOR"] = *vendor;
    return entries;
}

HardwareEntries workingVolumeEntries()
{
    const fs::space_info space = fs::space(FilesystemUtility::workingDirectory());
    return {{"DISK_SIZE", std::to_string(space.capacity)}, {"DISK_FREE", std::to_string(space.free)}};
}

HardwareEntries userLanguageEntries()
{
    const std::optional<std::wstring> name = platform::userLocaleName();
    // Only the length is tested: "fr_FR" has five characters and gives "fr", while "fil_PH" has
    // six and gives no entry.
    if (!name || name->size() != 5)
        return {};
    return {{"USER_LANGUAGE", wideToUtf8(name->substr(0, 2))}};
}

} // namespace Vantor
