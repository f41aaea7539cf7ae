#pragma once

#include "Canvas.h"

#include <string_view>

namespace Vantor::skin {

// A small flag with a frame; the hover variant is brighter, with a light
// frame. Throws std::invalid_argument for a code without a flag.
void drawFlag(Canvas& canvas, std::string_view country, bool hover);

} // namespace Vantor::skin
