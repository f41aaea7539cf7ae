/*
 * Copies argv as it stands, leaving out the null after argc.
 */
#include "support/platform/ProgramArguments.h"

namespace Vantor::test {

std::vector<std::string> utf8ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace Vantor::test
