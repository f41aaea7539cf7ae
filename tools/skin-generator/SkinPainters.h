#pragma once

#include "Canvas.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Vantor::skin {

// Draws one skin image onto a canvas of the catalogue's size for it.
using Painter = std::function<void(Canvas&)>;

// The painter of every resource name that has a file of its own. Names
// that share another name's file (the Japanese play button) have none.
const std::map<std::string, Painter, std::less<>>& skinPainters();

} // namespace Vantor::skin
