// The program's entry: the executable's directory becomes the working
// directory, the log goes to its file, and Core runs the rest.
#include "core/Core.h"
#include "core/config/Logger.h"
#include "system/FilesystemUtility.h"
#include "ui/console/ConsoleUserInterface.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace Vantor;
    FilesystemUtility::setWorkingDirectoryToExecutable();
    Logger::getInstance()->enableFileOutput();

    LaunchParameters launchParameters;
    launchParameters.callType = 1;
    // Each argument stays the token the user typed, blanks included.
    for (int i = 1; i < argc; ++i)
        launchParameters.arguments.emplace_back(argv[i]);

    // The window comes with its own front end library; until then the
    // console is this build's front end.
    Core::setUserInterfaceEntries({}, &ConsoleUserInterface::main);
    Core& core = *Core::getInstance();
    core.run(launchParameters);
    const int status = core.userInterfaceStatus();
    Core::deleteInstance();
    return status;
}
