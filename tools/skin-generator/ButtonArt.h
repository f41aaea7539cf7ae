#pragma once

#include "Canvas.h"
#include "Palette.h"

#include <string_view>

namespace Vantor::skin {

// The round buttons: the big play button with its word, the small options
// and changelog buttons, and the bug-report button of the title band.

// word is ignored for ButtonState::Disabled, which shows a neutral symbol.
void drawPlayButton(Canvas& canvas, ButtonState state, std::string_view word);

enum class RoundSymbol { Gear, Document };
void drawRoundButton(Canvas& canvas, RoundSymbol symbol, ButtonState state);

void drawBugReportButton(Canvas& canvas, ButtonState state);

} // namespace Vantor::skin
