/*
 * Copies argv as it stands, taking its bytes to be UTF-8 already.
 */
#include "platform/ProgramArguments.h"

namespace Vantor::platform {

std::vector<std::string> utf8ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace Vantor::platform
