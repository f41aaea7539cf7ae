// kelto-starter: the desktop's handler of kelto:// addresses.
//
//   kelto-starter 'kelto://start?token=<token>'   starts the game's launcher
//   kelto-starter --register | --unregister       (un)installs the handler
//
// Exit status: 0 when started or (un)registered; for a start that failed,
// the absolute value of the starter's result (2 to 10, see KeltoStarter.h);
// 1 when (un)registering failed; 64 for a wrong command line.

#include "KeltoStarter.h"
#include "StartAddress.h"
#include "platform/ProgramArguments.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int REGISTRATION_FAILED = 1;
const int USAGE = 64;

const char* describe(int32_t result)
{
    switch (result) {
    case KELTO_TOKEN_REFUSED: return "the token is missing, empty, too long or not one plain argument";
    case KELTO_KEY_MISSING: return "the game is not installed: its key is not in the machine store";
    case KELTO_DIRECTORY_UNREADABLE: return "the game's \"Directory\" is missing or not a text";
    case KELTO_DIRECTORY_LENGTH: return "the game's \"Directory\" is empty or too long";
    case KELTO_LAUNCHER_UNREADABLE: return "the game's \"Launcher\" is missing or not a text";
    case KELTO_LAUNCHER_LENGTH: return "the game's \"Launcher\" is empty or too long";
    case KELTO_PATH_NOT_BUILT: return "the launcher does not lie inside the game's absolute directory";
    case KELTO_PARAMETERS_NOT_BUILT: return "the launcher's parameters would be too long";
    default: return "the launcher could not be started";
    }
}

int registration(int32_t result, const char* what)
{
    if (result == KELTO_REGISTERED)
        return EXIT_SUCCESS;
    std::fprintf(stderr, "kelto-starter: could not %s the kelto:// handler\n", what);
    return REGISTRATION_FAILED;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = Vantor::platform::utf8ProgramArguments(argc, argv);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: kelto-starter kelto://start?token=<token> | --register | --unregister\n");
        return USAGE;
    }
    const std::string& argument = arguments[1];
    if (argument == "--register")
        return registration(DllRegisterServer(), "register");
    if (argument == "--unregister")
        return registration(DllUnregisterServer(), "unregister");

    // The address is not echoed: it comes from a web page.
    const KeltoStarter::StartRequest request = KeltoStarter::parseStartAddress(argument);
    if (!request.token) {
        std::fprintf(stderr, "kelto-starter: refused: %s\n", request.refusal.c_str());
        return -KELTO_TOKEN_REFUSED;
    }
    const int32_t result = startLauncher(request.token->c_str());
    if (result != KELTO_STARTED)
        std::fprintf(stderr, "kelto-starter: %s (result %d)\n", describe(result), static_cast<int>(result));
    return -result;
}
