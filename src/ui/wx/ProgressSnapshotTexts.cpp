/*
 * Turns one progress snapshot into translated texts, bar fractions and line styles, and words the
 * question asked before quitting. ProgressSnapshotTexts::from fills the bar texts, the size and
 * the parts itself, then hands the three lines that depend on the step to stepLines. The small
 * helpers in front look up a translation, fill in its arguments or format a number, and nothing is
 * kept here between calls.
 */
#include "ui/wx/ProgressSnapshotTexts.h"

#include "core/AbstractUpdateErrorNotifier.h"
#include "events/Event.h"
#include "i18n/Translator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Vantor {

namespace {

constexpr int64_t kMebibyte = 1024 * 1024;

std::wstring text(const char* key)
{
    return Translator::translate(key);
}

std::wstring fill(const char* key, const std::vector<std::wstring>& arguments)
{
    return Translator::fill(text(key), arguments);
}

std::wstring number(int64_t value)
{
    return std::to_wstring(value);
}

// A fraction of 0.4567 gives "45.67", without a percent sign. The decimal separator follows the C
// locale.
std::wstring percent(double fraction)
{
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%.2f", fraction * 100.0);
    return buffer;
}

std::wstring size(uint64_t bytes)
{
    return AbstractUpdateErrorNotifier::sizeText(bytes);
}

std::wstring speed(float bytesPerSecond)
{
    return AbstractUpdateErrorNotifier::speedText(bytesPerSecond);
}

// Steps 0, 4 and 5 share the up-to-date text with numbers unknown here.
const char* stepKey(int32_t step)
{
    switch (step) {
    case 1:
        return "I18N_DOWNLOADING_PATCH";
    case 2:
        return "I18N_UNCOMPRESSING_PATCH";
    case 3:
        return "I18N_INSTALLING_PATCH";
    default:
        return "I18N_COMPONENT_UP_TO_DATE";
    }
}

std::wstring sizeLine(const PatchFullDescription& progress)
{
    std::wstring line = fill("I18N_UI_SIZE_INFO", {size(progress.sizeAfterInstall)});
    const int64_t used = progress.usedSize;
    const uint64_t magnitude = static_cast<uint64_t>(used < 0 ? -used : used);
    // The change in disk use is added only above one mebibyte in either direction, and not when it
    // equals the whole installed size. With used at -3 MiB the decrement text shows 3 MiB; at
    // exactly 1 MiB nothing is added. The sign picks the text, so the amount itself is passed
    // without it.
    if (magnitude > static_cast<uint64_t>(kMebibyte) && used != static_cast<int64_t>(progress.sizeAfterInstall))
        line += L"\n(" + fill(used <= 0 ? "I18N_UI_SIZE_INFO_DECREMENT" : "I18N_UI_SIZE_INFO_INCREMENT", {size(magnitude)})
            + L")";
    return line;
}

void stepLines(const PatchFullDescription& progress, ProgressSnapshotTexts& texts)
{
    using Line = ProgressSnapshotTexts::Line;
    // Assigning this gives the optional a value with blank text, which is different from leaving
    // the optional unset.
    const Line empty;
    const auto downloaded = [&](const std::wstring& share, const std::wstring& rate, int style) {
        return Line{fill("I18N_UI_DOWNLOADING_INFO",
                         {size(progress.bytesInCurrentFile), size(progress.patchDownloadSize), share, rate}),
                    style};
    };
    const auto unflatted = [&](double fraction, int style) {
        return Line{fill("I18N_UI_UNFLATTING_INFO", {percent(fraction)}), style};
    };
    const auto installed = [&](double fraction, int style) {
        return Line{fill("I18N_UI_INSTALLATION_INFO", {percent(fraction)}), style};
    };
    // A finished download shows a share of 100.00 and the average speed, since stepProgress and
    // currentSpeed are used for a download only while step 1 runs.
    const Line downloadDone = downloaded(percent(1.0), speed(progress.averageSpeed), INFO_SUCCESS);
    switch (progress.step) {
    case 0:
        texts.download = texts.unflat = texts.install = empty;
        break;
    case 1:
        texts.download = downloaded(percent(progress.stepProgress), speed(progress.currentSpeed), INFO_NORMAL);
        texts.unflat = texts.install = empty;
        break;
    case 2:
        texts.download = downloadDone;
        texts.unflat = unflatted(progress.stepProgress, INFO_NORMAL);
        texts.install = empty;
        break;
    case 3:
        texts.download = downloadDone;
        texts.unflat = unflatted(1.0, INFO_SUCCESS);
        texts.install = installed(progress.stepProgress, INFO_NORMAL);
        break;
    case 4:
    case 5:
        texts.download = downloadDone;
        texts.unflat = unflatted(1.0, INFO_SUCCESS);
        texts.install = installed(1.0, INFO_SUCCESS);
        break;
    default:
        break;
    }
}

} // namespace

ProgressSnapshotTexts ProgressSnapshotTexts::from(const PatchFullDescription& progress)
{
    ProgressSnapshotTexts texts;
    // The count of finished components plus one is the one in progress. The cap matters at the
    // end: with 2 of 3 done this gives 3, and with 3 of 3 done it stays 3 instead of 4.
    const uint32_t componentIndex = std::min(progress.componentsDone + 1, progress.componentsToUpdate);
    texts.mainText = progress.componentsToUpdate < 2
                         ? text("I18N_UPDATING_GAME")
                         : fill("I18N_UPDATING_COMPONENT", {number(componentIndex), number(progress.componentsToUpdate),
                                                             progress.componentName});
    texts.mainProgress = progress.overallProgress;
    // Capped in the same way, so a patch count of 0 reads as patch 0 of 0.
    const int32_t patchIndex = std::min(progress.patchesInstalled + 1, progress.patchCount);
    texts.subText = fill(stepKey(progress.step), {number(patchIndex), number(progress.patchCount)});
    texts.subProgress = progress.stepProgress;
    texts.sizeInfo = {sizeLine(progress), INFO_NORMAL};
    texts.parts = {fill("I18N_UI_PARTS_INFO", {number(patchIndex), number(progress.patchCount),
                                               size(progress.bytesReceived), size(progress.bytesExpected)}),
                   INFO_NORMAL};
    stepLines(progress, texts);
    return texts;
}

std::wstring quitConfirmationText(int blockers)
{
    // Each bit is tested on its own, so both together give two bullets and 0 leaves the heading
    // alone.
    std::wstring message = text("I18N_WARN_CLOSE_BLOCKED");
    if ((blockers & QUIT_BLOCKED_BY_UPDATE) != 0)
        message += L"\n    \u2022 " + text("I18N_WARN_UPDATE_RUNNING");
    if ((blockers & QUIT_BLOCKED_BY_GAME) != 0)
        message += L"\n    \u2022 " + text("I18N_WARN_GAME_RUNNING");
    return message;
}

} // namespace Vantor
