#pragma once

#include <string>
#include <vector>

namespace KeltoStarter {

// The program's arguments after its name, in UTF-8. On Windows they are
// read from the wide command line: the narrow argv holds them in the ANSI
// code page, where a character outside it turns into another one ("?" or a
// look-alike such as a plain quote for a full-width one).
std::vector<std::string> programArguments(int argc, char** argv);

} // namespace KeltoStarter
