#pragma once

namespace Vantor::platform {

// Whether standard output goes to a terminal someone watches, one that takes
// the ANSI escape sequences a progress line is redrawn in place with. A pipe
// or a file is not: its reader wants whole lines. On Windows a console that
// can take them has their processing turned on by this call.
bool standardOutputIsTerminal();

} // namespace Vantor::platform
