#include "ProgramEntry.h"

#include "core/Core.h"
#include "core/config/Logger.h"
#include "kelto/KeltoGameManager.h"
#include "system/FilesystemUtility.h"
#include "ui/console/ConsoleUserInterface.h"
#include "ui/wx/wxUICore.h"

namespace Vantor {

int programEntry(int argc, char** argv)
{
    // Every relative path of the program (log, options, temporary files)
    // lands next to the executable.
    FilesystemUtility::setWorkingDirectoryToExecutable();
    Logger::getInstance()->enableFileOutput();

    LaunchParameters launchParameters;
    launchParameters.callType = LaunchParameters::CALL_ENTRY_POINT;
    // Each argument stays the token the user typed, blanks included.
    for (int i = 1; i < argc; ++i)
        launchParameters.arguments.emplace_back(argv[i]);

    // The window, or the console when the window cannot be shown after all
    // (a display that is set but does not answer).
    Core::setUserInterfaceEntries(
        [](const LaunchParameters& parameters) {
            const int status = wxUICore::uiMain(parameters);
            if (status != wxUICore::kNoWindow)
                return status;
            LOG_INFO(L"The console front end is used instead of the window");
            return ConsoleUserInterface::main(parameters);
        },
        &ConsoleUserInterface::main);
    Core& core = *Core::getInstance();
    core.setGameManager(KeltoGameManager::getInstance());
    core.run(launchParameters);
    const int status = core.userInterfaceStatus();
    // Core has stopped the services; the manager goes before Core takes the
    // configuration and the logger with it.
    core.setGameManager(nullptr);
    KeltoGameManager::deleteInstance();
    Core::deleteInstance();
    return status;
}

} // namespace Vantor
