#pragma once

namespace Vantor {

// Where the window background (WND_SKIN_BACKGROUND) has its bands, panels
// and slots drawn: the top-left corner of each control that sits on them,
// in window pixels. The skin generator draws the art around these places,
// so a window that puts its controls here lines up with the picture.
// Header-only and free of the toolkit, like the catalogue.
struct SkinPoint {
    int x;
    int y;
};

namespace SkinLayout {

inline constexpr int kWindowWidth = 566;
inline constexpr int kWindowHeight = 409;
// The rounded corners; outside them the background is transparent.
inline constexpr int kCornerRadius = 12;
// The darker band across the top that holds the title buttons.
inline constexpr int kTitleBandHeight = 34;

inline constexpr SkinPoint kFlagAnchor{454, 8};       // 26 x 18
inline constexpr SkinPoint kBugReportButton{488, 8};  // 19 x 19
inline constexpr SkinPoint kMinimizeButton{513, 8};   // 20 x 19
inline constexpr SkinPoint kCloseButton{537, 8};      // 20 x 19

inline constexpr SkinPoint kTabbedPane{20, 150};      // 421 x 190
inline constexpr SkinPoint kPlayButton{460, 160};     // 88 x 85
inline constexpr SkinPoint kOptionsButton{464, 264};  // 36 x 36
inline constexpr SkinPoint kChangelogButton{508, 264}; // 36 x 36

inline constexpr SkinPoint kMainProgressBar{17, 353}; // 532 x 17
inline constexpr SkinPoint kSubProgressBar{17, 375};  // 532 x 17

} // namespace SkinLayout

} // namespace Vantor
