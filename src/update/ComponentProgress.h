#pragma once

#include <atomic>
#include <cstdint>

namespace Vantor {

enum ComponentUpdateStep : int32_t {
    STEP_BEGIN = 0,
    STEP_DOWNLOAD = 1,
    STEP_DECOMPRESSION = 2,
    STEP_INSTALLATION = 3,
    STEP_PATCH_INSTALLED = 4,
    STEP_END = 5,
};

// The figures a component's update shows: the step of the current archive
// and how far it is, the current patch's and the whole run's progression,
// bytes and speeds. Written by the update thread only; the getters may be
// read from any thread and may see values one report old.
//
// An archive's three steps share its part of the patch as 40 % download,
// 30 % decompression, 30 % installation; archives and patches weigh what
// their definitions say (their install weight, a tenth of an archive's
// uncompressed size).
class ComponentProgress {
public:
    void beginRun(uint32_t patchCount, uint32_t runWeight, uint64_t runDownloadSize);
    void beginPatch(uint32_t archiveCount, uint32_t patchWeight);
    void beginArchive(uint32_t archiveWeight);
    void archiveInstalled(uint32_t archiveWeight);
    // Counts the patch; its bytes join those of the run so far.
    void patchInstalled(uint32_t patchWeight);

    // Logs the step; its progress starts over.
    void setStep(ComponentUpdateStep step);
    // Sets the step without a log line, once the run is over.
    void markEnded() { step_ = STEP_END; }
    // From 0 to 1; changes under a quarter of a percent are not worth a
    // new progression.
    void setStepProgress(float value);
    // The current archive's bytes on disk, resumed ones included.
    void setArchiveBytes(uint64_t bytes);
    void setSpeeds(float current, float average);

    // Brings the progressions up to date with what changed; the update
    // thread calls it before each report.
    void refresh();

    ComponentUpdateStep step() const { return step_.load(); }
    float stepProgress() const { return stepProgress_.load(); }
    float patchProgress() const { return patchProgress_.load(); }
    float currentProcessProgression() const { return currentProcessProgression_.load(); }
    uint32_t patchCount() const { return patchCount_.load(); }
    uint32_t patchesInstalled() const { return patchesInstalled_.load(); }
    uint64_t archiveBytes() const { return archiveBytes_.load(); }
    uint64_t runBytes() const { return runBytes_.load(); }
    uint64_t runDownloadSize() const { return runDownloadSize_.load(); }
    float currentSpeed() const { return currentSpeed_.load(); }
    float averageSpeed() const { return averageSpeed_.load(); }

private:
    void recompute();
    void setProgressions(float patch, float run);

    std::atomic<ComponentUpdateStep> step_{STEP_BEGIN};
    std::atomic<float> stepProgress_{0.0f};
    std::atomic<float> patchProgress_{0.0f};
    std::atomic<float> currentProcessProgression_{0.0f};
    bool changed_ = true;
    float lastNotifiedStepProgress_ = 0.0f;

    std::atomic<uint32_t> patchCount_{0};
    std::atomic<uint32_t> patchesInstalled_{0};
    uint32_t runWeight_ = 0;
    uint32_t weightInstalledInRun_ = 0;
    uint32_t archiveCount_ = 0;
    uint32_t patchWeight_ = 0;
    uint32_t weightInstalledInPatch_ = 0;
    uint32_t archiveWeight_ = 0;

    std::atomic<uint64_t> archiveBytes_{0};
    uint64_t runBytesBefore_ = 0;
    std::atomic<uint64_t> runBytes_{0};
    std::atomic<uint64_t> runDownloadSize_{0};
    std::atomic<float> currentSpeed_{0.0f};
    std::atomic<float> averageSpeed_{0.0f};
};

} // namespace Vantor
