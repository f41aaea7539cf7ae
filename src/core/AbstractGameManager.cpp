/*
 * Starts the configured game through the process manager, keeps count of the games still running
 * and reports each end to the subclass. launch() checks the executable, splits the command line
 * into program and arguments, raises the count and hands over the call; the end callback lowers
 * the count and passes it to onGameExited(). Events leave through two replaceable sinks. The
 * callback holds a plain this, so the manager must outlive the games it started.
 */
#include "core/AbstractGameManager.h"

#include "core/Core.h"
#include "core/Options.h"
#include "core/TextConversion.h"
#include "core/UserInterface.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "system/CommandLine.h"
#include "system/ProcessManager.h"

#include <boost/filesystem/operations.hpp>

namespace Vantor {

AbstractGameManager::AbstractGameManager()
{
    sinks_.toUserInterface = [](EventPtr event) {
        return Core::hasInstance()
            && Core::getInstance()->withUserInterface([&event](UserInterface& ui) { ui.postEvent(event); });
    };
    sinks_.toCore = [](EventPtr event) {
        if (Core::hasInstance())
            Core::getInstance()->postEvent(std::move(event));
    };
}

int AbstractGameManager::runningGameCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return runningGames;
}

std::wstring AbstractGameManager::buildGameCommandLine()
{
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    return configuration.expand(configuration.getProperty(L"GAME_CMD"));
}

void AbstractGameManager::launch()
{
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    const boost::filesystem::path executable(configuration.getProperty(L"GAME_EXECUTABLE"));
    // With an error code passed in, a path that cannot be examined counts as missing instead of
    // throwing.
    boost::system::error_code error;
    if (!boost::filesystem::exists(executable, error)) {
        LOG_DEBUG(L"Executable du jeu introuvable, message a l'utilisateur - emplacement attendu: %ls",
                  executable.wstring());
        postToUserInterface(EVENT_GAME_EXECUTABLE_MISSING);
        return;
    }
    const std::wstring commandLine = buildGameCommandLine();
    LOG_INFO(L"Starting %s", commandLine);
    const std::vector<std::string> words = splitCommandLine(wideToUtf8(commandLine));
    ProcessCall call;
    if (!words.empty()) {
        call.executable = programInWorkingDirectory(words.front());
        call.arguments.assign(words.begin() + 1, words.end());
    }
    call.onEnded = [this](int32_t processId, int32_t exitCode) { onProcessEnded(processId, exitCode); };
    {
        // Counted before the start, because a short-lived game could reach onProcessEnded() before
        // startProcessThread() returns and take the count below zero.
        std::lock_guard<std::mutex> guard(lock);
        ++runningGames;
    }
    // An empty command line still counts as a game that ended at once (-1).
    ProcessManager::getInstance()->startProcessThread(std::move(call));

    const bool trayByDefault = configuration.getUnsignedProperty(L"ON_GAME_LAUNCH_SYSTRAY") == 1;
    const bool toTray = Options::getInstance()->getBool("Setup.systray_on_game_launch", trayByDefault);
    postToUserInterface(toTray ? EVENT_GAME_STARTED_TO_TRAY : EVENT_GAME_STARTED_MINIMIZE);
}

void AbstractGameManager::onProcessEnded(int32_t, int32_t exitCode)
{
    int stillRunning = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        stillRunning = --runningGames;
    }
    // Called with the lock released, so that an override may use runningGameCount(): the mutex is
    // not recursive. The copied count belongs to this exit; with two games running, the first to
    // end reports 1.
    onGameExited(exitCode, stillRunning);
}

} // namespace Vantor
