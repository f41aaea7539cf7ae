#pragma once

#include "Canvas.h"

namespace Vantor::skin {

// The skin's colours in one place: a dark slate body, an orange accent for
// what the player acts on and a cyan one for progress.
namespace palette {

inline constexpr Rgba kBodyTop = rgb(0x222938);
inline constexpr Rgba kBodyBottom = rgb(0x0f1218);
inline constexpr Rgba kTitleTop = rgb(0x10131a);
inline constexpr Rgba kTitleBottom = rgb(0x0a0c10);
inline constexpr Rgba kPanel = rgb(0x1a1f29);
inline constexpr Rgba kPanelBorder = rgb(0x343d4f);
inline constexpr Rgba kInset = rgb(0x11141a);
inline constexpr Rgba kHairlineLight = rgb(0xffffff, 0.08);

inline constexpr Rgba kAccentLight = rgb(0xffb347);
inline constexpr Rgba kAccent = rgb(0xf58a1f);
inline constexpr Rgba kAccentDark = rgb(0xd4501a);

inline constexpr Rgba kProgressLight = rgb(0x9ae8ff);
inline constexpr Rgba kProgressDark = rgb(0x2fa6e8);

inline constexpr Rgba kControlTop = rgb(0x3a4356);
inline constexpr Rgba kControlBottom = rgb(0x232936);
inline constexpr Rgba kSymbol = rgb(0xdfe4ec);
inline constexpr Rgba kSymbolDim = rgb(0x737a88);

inline constexpr Rgba kWhite = rgb(0xffffff);
inline constexpr Rgba kBlack = rgb(0x000000);

} // namespace palette

// The look of a button in each state the widgets show.
enum class ButtonState { Default, Over, Pressed, Disabled };

} // namespace Vantor::skin
