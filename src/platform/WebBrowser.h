#pragma once

#include <string>

namespace Vantor::platform {

// Opens a web address in the player's default browser without waiting for
// it: xdg-open on POSIX desktops, the shell's "open" verb on Windows; no
// command interpreter is involved either way.
//
// The addresses come from the news feed and the support site, so only
// absolute http and https addresses are opened, and none holding blanks or
// control characters; anything else (file:, javascript:, a bare path, an
// option-like text) is refused with false. True once the opener was started.
bool openInWebBrowser(const std::string& utf8Address);

// Whether openInWebBrowser would hand the address on.
bool isOpenableWebAddress(const std::string& utf8Address);

namespace detail {
// The twin's part: hands an address already judged openable to the system.
bool launchWebBrowser(const std::string& utf8Address);
} // namespace detail

} // namespace Vantor::platform
