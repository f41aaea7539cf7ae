#pragma once

#include <string>

class wxWindow;

namespace Vantor {

// What the screen shows in a window's area, as PNG bytes: the picture a bug
// report carries. Empty when the screen cannot be read (a display without
// that ability); the window thread only.
std::string captureWindowAsPng(const wxWindow& window);

} // namespace Vantor
