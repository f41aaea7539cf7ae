/*
 * Turns the update thread's reports into the figures shown for a run. The begin calls set counts
 * and weights for the run, then the patch, then the archive; the step calls say how far the
 * current archive is; the installed calls move finished weight into the totals. A new step, an
 * installed patch or a large enough advance raises a flag, and refresh recomputes the progressions
 * only when it is up.
 */
#include "update/ComponentProgress.h"

#include "core/config/Logger.h"

#include <cmath>
#include <string>

namespace Vantor {

namespace {

const wchar_t* stepText(ComponentUpdateStep step)
{
    switch (step) {
    case STEP_BEGIN: return L"Etape : debut (composant)";
    case STEP_DOWNLOAD: return L"Etape : Download";
    case STEP_DECOMPRESSION: return L"Etape : Decompression";
    case STEP_INSTALLATION: return L"Etape : installation";
    case STEP_PATCH_INSTALLED: return L"Etape : Patch installe, en attente";
    case STEP_END: return L"Etape : fin (composant)";
    }
    // The switch has no default label, so a compiler can warn about a step without a text. The
    // return keeps the result non-null, which setStep needs to build a wstring from it.
    return L"";
}

} // namespace

void ComponentProgress::beginRun(uint32_t patchCount, uint32_t runWeight, uint64_t runDownloadSize)
{
    patchesInstalled_ = 0;
    weightInstalledInRun_ = 0;
    runBytes_ = 0;
    runBytesBefore_ = 0;
    runWeight_ = runWeight;
    patchCount_ = patchCount;
    runDownloadSize_ = runDownloadSize;
}

void ComponentProgress::beginPatch(uint32_t archiveCount, uint32_t patchWeight)
{
    archiveBytes_ = 0;
    archiveCount_ = archiveCount;
    patchWeight_ = patchWeight;
    archiveWeight_ = 0;
    weightInstalledInPatch_ = 0;
}

void ComponentProgress::beginArchive(uint32_t archiveWeight)
{
    archiveWeight_ = archiveWeight;
}

void ComponentProgress::archiveInstalled(uint32_t archiveWeight)
{
    // archiveWeight_ keeps its value until the next beginArchive, so a refresh between the two
    // calls would count this archive twice.
    weightInstalledInPatch_ += archiveWeight;
}

void ComponentProgress::patchInstalled(uint32_t patchWeight)
{
    patchesInstalled_ += 1;
    changed_ = true;
    weightInstalledInRun_ += patchWeight;
    runBytesBefore_ += archiveBytes_;
}

void ComponentProgress::setStep(ComponentUpdateStep step)
{
    stepProgress_ = 0.0f;
    step_ = step;
    // No step progress lies within 0.0025 of -1, so the first value reported in the step counts as
    // a change, even 0.
    lastNotifiedStepProgress_ = -1.0f;
    changed_ = true;
    LOG_DEBUG(L"%s", std::wstring(stepText(step)));
}

void ComponentProgress::setStepProgress(float value)
{
    // Compared with the last value that counted, not the last one stored, so small advances add
    // up: after 0.500, 0.502 raises no flag but 0.503 does.
    if (std::fabs(value - lastNotifiedStepProgress_) > 0.0025f) {
        changed_ = true;
        lastNotifiedStepProgress_ = value;
    }
    stepProgress_ = value;
}

void ComponentProgress::setArchiveBytes(uint64_t bytes)
{
    archiveBytes_ = bytes;
    runBytes_ = bytes + runBytesBefore_;
}

void ComponentProgress::setSpeeds(float current, float average)
{
    currentSpeed_ = current;
    averageSpeed_ = average;
}

void ComponentProgress::refresh()
{
    if (changed_)
        recompute();
}

void ComponentProgress::setProgressions(float patch, float run)
{
    patchProgress_ = patch;
    currentProcessProgression_ = run;
}

void ComponentProgress::recompute()
{
    const uint32_t count = patchCount_;
    const uint32_t installed = patchesInstalled_;
    changed_ = false;
    // Must stay ahead of the switch, where STEP_PATCH_INSTALLED divides by count.
    if (count == 0) {
        setProgressions(0.0f, 0.0f);
        return;
    }
    // Equality is normal once the last patch is in; only a larger number is an error.
    if (installed > count) {
        LOG_ERROR(L"Le nombre de patch installe depasse le compteur %u/%u", installed, count);
        setProgressions(1.0f, 1.0f);
        return;
    }
    if (archiveCount_ == 0) {
        LOG_WARN(L"Aucune archive a installer pour ce patch");
        setProgressions(0.0f, 0.0f);
        return;
    }
    float stepPart = 0.0f;
    switch (step_.load()) {
    case STEP_BEGIN:
        setProgressions(0.0f, 0.0f);
        return;
    case STEP_DOWNLOAD:
        stepPart = stepProgress_ * 0.4f;
        break;
    case STEP_DECOMPRESSION:
        // Half-way through, this step gives 0.5 * 0.3 + 0.4 = 0.55 of the archive; a download half
        // done gives 0.2, an installation half done 0.85.
        stepPart = stepProgress_ * 0.3f + 0.4f;
        break;
    case STEP_INSTALLATION:
        stepPart = stepProgress_ * (1.0f - 0.4f - 0.3f) + 0.7f;
        break;
    // Goes by the number of patches, not their weight: 1 of 4 installed gives 0.25.
    case STEP_PATCH_INSTALLED: {
        patchProgress_ = 1.0f;
        const float perPatch = 1.0f / static_cast<float>(count);
        const float progression = static_cast<float>(installed) * perPatch;
        currentProcessProgression_ = progression;
        if (progression > 1.0f)
            LOG_WARN(L"currentProcessProgression calculee par %f * %u", static_cast<double>(perPatch), installed);
        return;
    }
    case STEP_END:
        setProgressions(1.0f, 1.0f);
        return;
    default:
        LOG_ERROR(L"Etat de patch impossible");
        // Raises the flag cleared above again, so the next refresh retries; the progressions keep
        // their last values.
        changed_ = true;
        return;
    }
    const float patchWeight = static_cast<float>(patchWeight_);
    const float runWeight = static_cast<float>(runWeight_);
    // Example: an archive of weight 100 at stepPart 0.2, in a patch of 200 with 50 installed, in a
    // run of 400 with 200 installed: (0.5 * 0.2 + 0.25) * 0.5 + 0.5 = 0.675.
    currentProcessProgression_ = ((static_cast<float>(archiveWeight_) / patchWeight) * stepPart
                                  + static_cast<float>(weightInstalledInPatch_) / patchWeight)
                                     * (patchWeight / runWeight)
                                 + static_cast<float>(weightInstalledInRun_) / runWeight;
}

} // namespace Vantor
