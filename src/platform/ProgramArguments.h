#pragma once

#include <string>
#include <vector>

namespace Vantor::platform {

// The arguments the program was started with, its name first, each in UTF-8
// as its starter gave it. Windows hands main() the arguments in the ANSI
// code page, where a character outside it turns into another one ("?", or a
// look-alike such as a plain quotation mark for a full-width one), so there
// they are taken from the wide command line, split by the C runtime's rules.
std::vector<std::string> utf8ProgramArguments(int argc, char** argv);

} // namespace Vantor::platform
