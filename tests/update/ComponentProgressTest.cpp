/*
 * Checks the fractions and byte counts ComponentProgress derives from the events of an update run.
 * Calls follow the run's nesting of run, patch, archive and step, and refresh recomputes the
 * fractions before they are read.
 */
#include "update/ComponentProgress.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Vantor;

namespace {

// A run of two patches of weight 100; the first has two archives of weight
// 50. Each line acts on the figures, then reads them as a front end would.
TEST(ComponentProgressTest, ArchivesAndStepsFillTheirShareOfTheRun)
{
    ComponentProgress progress;
    // The steps act on one progress object and build on each other, so their order matters. An
    // archive of weight 50 in a run of 200 is worth 0.25. Half its download gives 0.05, a fifth of
    // that share; half its extraction gives 0.1375, or 0.55 of it, so download, extraction and
    // installation fill 0.4, 0.3 and 0.3.
    const struct Step {
        const char* name;
        std::function<void()> act;
        float patch;
        float run;
    } steps[] = {
        {"begun", [&] { progress.setStep(STEP_BEGIN); progress.beginRun(2, 200, 4000); }, 0.0f, 0.0f},
        {"half of the first download",
         [&] {
             progress.beginPatch(2, 100);
             progress.beginArchive(50);
             progress.setStep(STEP_DOWNLOAD);
             progress.setStepProgress(0.5f);
         },
         0.0f, 0.05f},
        {"a move under a quarter of a percent is not worth recomputing", [&] { progress.setStepProgress(0.501f); },
         0.0f, 0.05f},
        {"half of the extraction", [&] { progress.setStep(STEP_DECOMPRESSION); progress.setStepProgress(0.5f); },
         0.0f, 0.1375f},
        {"the first archive installed", [&] { progress.setStep(STEP_INSTALLATION); progress.setStepProgress(1.0f); },
         0.0f, 0.25f},
        {"the second archive begins",
         [&] {
             progress.archiveInstalled(50);
             progress.beginArchive(50);
             progress.setStep(STEP_DOWNLOAD);
         },
         0.0f, 0.25f},
        {"the first patch applied", [&] { progress.setStep(STEP_PATCH_INSTALLED); progress.patchInstalled(100); },
         1.0f, 0.5f},
        {"the run is over", [&] { progress.setStep(STEP_END); }, 1.0f, 1.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // The patch figure stays at 0 through its archives and becomes 1 only when patchInstalled
        // is called.
        progress.refresh();
        EXPECT_FLOAT_EQ(progress.patchProgress(), step.patch);
        EXPECT_FLOAT_EQ(progress.currentProcessProgression(), step.run);
    }
    // The second patch never ran: STEP_END alone takes the run from 0.5 to 1 and does not count a
    // patch.
    EXPECT_EQ(progress.patchesInstalled(), 1u);
}

// The run's bytes are those of the patches applied plus the current archive's.
TEST(ComponentProgressTest, RunBytesAddUpOverPatches)
{
    ComponentProgress progress;
    progress.beginRun(2, 200, 4000);
    progress.beginPatch(1, 100);
    progress.setArchiveBytes(300);
    EXPECT_EQ(progress.runBytes(), 300u);
    // Moves the archive's 300 bytes into the run's total; the next beginPatch resets the archive
    // count, so 100 more make 400.
    progress.patchInstalled(100);
    progress.beginPatch(1, 100);
    EXPECT_EQ(progress.archiveBytes(), 0u);
    progress.setArchiveBytes(100);
    EXPECT_EQ(progress.runBytes(), 400u);
    EXPECT_EQ(progress.runDownloadSize(), 4000u);
}

} // namespace
