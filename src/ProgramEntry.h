#pragma once

namespace Vantor {

// Everything the program does from its entry on; gives the exit status.
int programEntry(int argc, char** argv);

} // namespace Vantor
