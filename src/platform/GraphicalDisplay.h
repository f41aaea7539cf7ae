#pragma once

namespace Vantor::platform {

// Whether a window could be shown: on POSIX desktops a DISPLAY or
// WAYLAND_DISPLAY is set (a program started over ssh or by a service has
// neither); Windows always has its desktop.
bool hasGraphicalDisplay();

} // namespace Vantor::platform
