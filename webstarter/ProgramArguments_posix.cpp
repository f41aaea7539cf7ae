/*
 * Copies the arguments after argv[0] unchanged; argc 0 gives an empty list.
 */
#include "ProgramArguments.h"

namespace KeltoStarter {

std::vector<std::string> programArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

} // namespace KeltoStarter
