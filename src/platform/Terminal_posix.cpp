/*
 * Asks isatty() about standard output, so redirecting it to a file or pipe gives false.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace Vantor::platform {

bool standardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace Vantor::platform
