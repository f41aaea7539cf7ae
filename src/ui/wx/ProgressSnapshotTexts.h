#pragma once

#include "core/PatchFullDescription.h"

#include <optional>
#include <string>

namespace Vantor {

// The colours of the window's status lines, by style number.
enum InfoLineStyle : int {
    INFO_NORMAL = 0,
    INFO_SUCCESS = 1,
    INFO_INFORMATION = 2,
    INFO_ERROR = 3,
};

// What the window shows for one progress snapshot of the update: the texts
// and values of both progress bars and of the status lines "sizeinfo",
// "parts", "download", "unflat" and "install", in the player's language.
struct ProgressSnapshotTexts {
    struct Line {
        std::wstring text;
        int style = INFO_NORMAL;
        bool operator==(const Line&) const = default;
    };

    std::wstring mainText;
    float mainProgress = 0.0f;
    std::wstring subText;
    float subProgress = 0.0f;
    Line sizeInfo;
    Line parts;
    // Empty: the line stays as it is (a step the window does not know).
    std::optional<Line> download;
    std::optional<Line> unflat;
    std::optional<Line> install;

    static ProgressSnapshotTexts from(const PatchFullDescription& progress);
};

// The text asking whether to quit although something blocks it: one bullet
// per QuitBlocker bit, the update first.
std::wstring quitConfirmationText(int blockers);

} // namespace Vantor
