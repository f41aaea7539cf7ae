#pragma once

#include <string>
#include <vector>

namespace Vantor::test {

// The arguments the program was started with, program name first, each in
// UTF-8 as its starter gave it. Windows hands main() the arguments in the
// ANSI code page, which loses what it cannot spell, so there they are taken
// from the wide command line.
std::vector<std::string> utf8ProgramArguments(int argc, char** argv);

} // namespace Vantor::test
