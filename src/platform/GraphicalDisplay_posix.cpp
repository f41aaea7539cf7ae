/*
 * Decides from the environment alone, without contacting a display server.
 */
#include "platform/GraphicalDisplay.h"

#include <cstdlib>

namespace Vantor::platform {

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value counts as unset.
    return value != nullptr && *value != '\0';
}

} // namespace

bool hasGraphicalDisplay()
{
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

} // namespace Vantor::platform
