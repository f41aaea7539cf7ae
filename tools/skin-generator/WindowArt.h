#pragma once

#include "Canvas.h"
#include "Palette.h"

namespace Vantor::skin {

// The window's own pictures: the background with its shape, the title
// buttons, the progress bar, the tabbed pane's tabs and scroll bar parts.

void drawWindowBackground(Canvas& canvas);

enum class TitleSymbol { Close, Minimize };
void drawTitleButton(Canvas& canvas, TitleSymbol symbol, ButtonState state);

void drawProgressBackground(Canvas& canvas);
void drawProgressFilling(Canvas& canvas);

enum class TabState { Active, Inactive, Hover };
void drawTab(Canvas& canvas, TabState state);

void drawScrollThumb(Canvas& canvas);
void drawScrollArrow(Canvas& canvas, bool up);

} // namespace Vantor::skin
