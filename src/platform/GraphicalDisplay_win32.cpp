/*
 * Gives a fixed answer and makes no system call.
 */
#include "platform/GraphicalDisplay.h"

namespace Vantor::platform {

bool hasGraphicalDisplay()
{
    return true;
}

} // namespace Vantor::platform
