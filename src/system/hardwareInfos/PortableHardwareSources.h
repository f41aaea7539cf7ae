#pragma once

#include "system/hardwareInfos/HardwareInformation.h"

#include <cstdint>

namespace Vantor {

// The groups whose sources are the same on every system, shared by the
// platform collectors.

// The processor group from the system's own counts: "CPU_CORES", and
// "CPU_FREQ" and "CPU_VENDOR" only when the counter has a frequency (0 for
// none).
HardwareEntries processorEntries(uint64_t logicalProcessors, uint64_t counterFrequency);

// "DISK_SIZE" and "DISK_FREE" of the volume of the working directory.
// Throws the file-system error to the caller, as the table promises.
HardwareEntries workingVolumeEntries();

// "USER_LANGUAGE": the language of the user's locale, when its name has the
// form "fr_FR"; nothing otherwise.
HardwareEntries userLanguageEntries();

} // namespace Vantor
