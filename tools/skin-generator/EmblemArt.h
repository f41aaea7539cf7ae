#pragma once

#include "Canvas.h"

namespace Vantor::skin {

// The news category badges and the game icon.

enum class NewsEmblem { Star, Shield, Crystal, Swords };
void drawNewsIcon(Canvas& canvas, NewsEmblem emblem);

// The alternate icon swaps light and dark, so that the tray icon's
// blinking shows.
void drawGameIcon(Canvas& canvas, bool alternate);

} // namespace Vantor::skin
