// A second program for tests that need real processes. It starts the way the
// updater does (working directory at the executable, log file next to it)
// and then does one thing:
//   vantor_probe lock <game internal name>  take the single-instance lock,
//       print "acquired" or "refused", then obey stdin: "release" gives the
//       lock back (prints "released"), "exit" or the end of input exits.
//   vantor_probe log <text>  log the text at INFO, then exit.
//   vantor_probe terminal  print "terminal" when its standard output is one,
//       "not a terminal" otherwise, then exit.
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "platform/Terminal.h"
#include "system/FilesystemUtility.h"
#include "system/SystemManager.h"

#include <iostream>
#include <string>

using namespace Vantor;

namespace {

int lock(const std::string& gameName)
{
    VantorConfiguration::getInstance()->setProperty(L"GAME_INTERNAL_NAME", utf8ToWide(gameName));
    const bool acquired = SystemManager::acquireSystemMutex();
    LOG_INFO(L"Lock %s : %s", SystemManager::systemMutexName(), std::wstring(acquired ? L"acquired" : L"refused"));
    std::cout << (acquired ? "acquired" : "refused") << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "release") {
            SystemManager::releaseSystemMutex();
            std::cout << "released" << std::endl;
        } else if (line == "exit") {
            break;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    FilesystemUtility::setWorkingDirectoryToExecutable();
    Logger::getInstance()->enableFileOutput();
    const std::string command = argc > 1 ? argv[1] : "";
    const std::string argument = argc > 2 ? argv[2] : "";
    if (command == "lock")
        return lock(argument);
    if (command == "log") {
        LOG_INFO(L"%s", utf8ToWide(argument));
        return 0;
    }
    if (command == "terminal") {
        std::cout << (platform::standardOutputIsTerminal() ? "terminal" : "not a terminal") << std::endl;
        return 0;
    }
    std::cerr << "usage: vantor_probe lock <name> | log <text> | terminal" << std::endl;
    return 2;
}
