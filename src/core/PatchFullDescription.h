#pragma once

#include "core/Version.h"

#include <cstdint>
#include <string>

namespace Vantor {

// The progress snapshot of the component being updated, as the front end
// shows it.
struct PatchFullDescription {
    std::wstring componentName;
    Version fromVersion;
    Version toVersion;
    int32_t patchesInstalled = 0;
    int32_t patchCount = 0;
    int32_t step = 0;
    float overallProgress = 0.0f;
    // The component's own run, all of its patches: the measure of the same
    // run as bytesExpected and bytesReceived.
    float componentProgress = 0.0f;
    float patchProgress = 0.0f;
    float stepProgress = 0.0f;
    float currentSpeed = 0.0f;
    float averageSpeed = 0.0f;
    uint32_t componentsDone = 0;
    uint32_t componentsToUpdate = 0;
    uint64_t bytesInCurrentFile = 0;
    uint64_t patchDownloadSize = 0;
    uint64_t bytesExpected = 0;
    uint64_t bytesReceived = 0;
    uint64_t sizeAfterInstall = 0;
    uint64_t requiredSize = 0;
    int64_t usedSize = 0;
};

} // namespace Vantor
