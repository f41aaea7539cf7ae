#include "platform/ProcessSpawner.h"
#include "platform/WebBrowser.h"

namespace Vantor::platform::detail {

bool launchWebBrowser(const std::string& utf8Address)
{
    // xdg-open asks the desktop for the player's browser; it is found
    // through PATH like any desktop program.
    return spawnProcess({"xdg-open", utf8Address}, SpawnMode::NoWait).value != -1;
}

} // namespace Vantor::platform::detail
