/*
 * Starts the game together with the two local services it talks to, a remote control server and a
 * sound proxy. The first launch() prepares the settings and starts the services; their ready
 * callbacks meet in onServiceReady(), which on the second notification records the ports and calls
 * launch() again, this time to start the game itself. When a game exits, onGameExited() either
 * relaunches it or asks the launcher to quit. stopping_ makes late notifications harmless during
 * shutdown.
 */
#include "kelto/KeltoGameManager.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/i18n.h"
#include "kelto/KeltoConfig.h"
#include "kelto/air/AirInstaller.h"
#include "kelto/remoteControl/frames/ComponentManagementFrame.h"
#include "system/SystemManager.h"
#include "system/hardwareInfos/HardwareInformation.h"
#include "system/hardwareInfos/SysinfosArgument.h"

#include <boost/filesystem/operations.hpp>

namespace Vantor {

namespace {

VantorConfiguration& properties()
{
    return *VantorConfiguration::getInstance();
}

} // namespace

// The check is held as a callable and runs only when chooseGameExecutable() needs it; an empty one
// selects the default executable.
KeltoGameManager::KeltoGameManager() : executableCheck_([] { return AirInstaller().useModifiedExecutable(); }) {}

// The services are released first (the server, then the proxy), while
// what their threads call back into still exists.
KeltoGameManager::~KeltoGameManager()
{
    stopping_ = true;
}

void KeltoGameManager::launch()
{
    if (!firstLaunch) {
        AbstractGameManager::launch();
        return;
    }
    chooseGameExecutable();
    // Cleared before the services start, because their ready callbacks lead back into launch() and
    // must then take the branch that starts the game.
    firstLaunch = false;
    const int32_t language = static_cast<int32_t>(i18n::currentLanguage());
    if (language != lastConfiguredLanguage) {
        KeltoConfig().updateLanguage();
        lastConfiguredLanguage = language;
    }
    startServices();
}

// Settles GAME_EXECUTABLE once, for whichever caller comes first: launch() or
// isGameOrSoundEngineRunning(). Later calls keep that choice.
void KeltoGameManager::chooseGameExecutable()
{
    if (executableChosen)
        return;
    const bool modified = executableCheck_ && executableCheck_();
    properties().setProperty(L"GAME_EXECUTABLE",
                             properties().getProperty(modified ? L"GAME_EXECUTABLE_MOD" : L"GAME_EXECUTABLE_DEFAULT"));
    executableChosen = true;
}

// The handler factory, callbacks and port are all set before the start() calls, since a service
// may use them as soon as it runs.
void KeltoGameManager::startServices()
{
    remoteControlServer.setProtocolHandlerFactory(
        KeltoRemoteControl::ComponentManagementFrame::protocolHandlerFactory(remoteControlServer));
    soundProxy.setReadyCallback([this] { onServiceReady(); });
    remoteControlServer.setReadyCallback([this] { onServiceReady(); });
    remoteControlServer.setPort(static_cast<uint16_t>(properties().getUnsignedProperty(L"KELTO_REMOTE_CONTROL_PORT")));
    if (remoteControlServer.start())
        LOG_DEBUG(L"remote Control Server demarre");
    else
        LOG_ERROR(L"remote Control Server NON demarre !!!");

    const boost::filesystem::path engine(properties().getProperty(L"KELTO_SOUND_PROXY_EXECUTABLE"));
    LOG_DEBUG(L"Chemin d'execution de tarn : %s", engine.wstring());
    LOG_DEBUG(L"Ligne de commande de tarn : %s", engine.wstring());
    boost::system::error_code error;
    // The overload with an error code does not throw; a path that cannot be checked counts as
    // missing.
    if (boost::filesystem::exists(engine, error)) {
        LOG_DEBUG(L"Tarn present, lancement du KeltoSoundProxy: %s", engine.wstring());
        soundProxy.start();
    } else {
        LOG_DEBUG(L"Tarn introuvable, on previent l'utilisateur - emplacement recherche: %s", engine.wstring());
        postToUserInterface(EVENT_SOUND_ENGINE_MISSING);
    }
}

// Lets exactly one notification through, in whatever order the services become ready: the first
// sees previous 0 and returns, the second sees 1 and goes on, a third sees 2 and returns.
void KeltoGameManager::onServiceReady()
{
    if (stopping_)
        return;
    int32_t previous = 0;
    {
        // Reading and raising the count under one lock gives two simultaneous callers different
        // values. The lock is released before launch(), so the game does not start under it.
        std::lock_guard<std::mutex> guard(readyLock);
        previous = readyCount++;
    }
    if (previous != 1)
        return;
    // The game's command line carries the ports the services really listen
    // on, which differ from the configured ones when those were taken.
    properties().setUnsignedProperty(L"KELTO_REMOTE_CONTROL_PORT", remoteControlServer.getPort());
    // When the proxy is not running it has no port to report, and the configured value stays.
    if (soundProxy.isRunning())
        properties().setUnsignedProperty(L"KELTO_SOUND_PROXY_GAME_PORT", soundProxy.gamePort());
    launch();
}

int KeltoGameManager::readyNotifications()
{
    std::lock_guard<std::mutex> guard(readyLock);
    return readyCount;
}

std::wstring KeltoGameManager::buildGameCommandLine()
{
    std::wstring commandLine = AbstractGameManager::buildGameCommandLine();
    HardwareInformation& hardware = *HardwareInformation::getInstance();
    // Refreshed before the entries are read, so the argument describes the machine as it is at
    // this launch. No space is added between the two parts here.
    hardware.refresh();
    return commandLine + sysinfosArgument(hardware.entries());
}

void KeltoGameManager::onGameExited(int exitCode, int stillRunning)
{
    LOG_INFO(L"Kelto s'est ferme avec le code retour %d", exitCode);
    // A relaunch returns before the quit check, so the launcher stays up even when this was the
    // last game. Otherwise quitting waits for the others: with stillRunning 1 nothing is sent,
    // with 0 the request goes out.
    if (exitCode == kRelaunchExitCode) {
        LOG_INFO(L"Code retour %d : on relance le jeu", exitCode);
        launch();
        return;
    }
    if (stillRunning < 1)
        postToCore(std::make_shared<EventTemplate<bool>>(EVENT_QUIT_REQUEST, false));
}

// Needs both conditions: a game counted in runningGames while the sound proxy is down still gives
// false.
bool KeltoGameManager::isGameRunning()
{
    std::lock_guard<std::mutex> guard(lock);
    return soundProxy.isRunning() && runningGames > 0;
}

// More than a query: when no game process is found, it tries to kill the sound engine's processes
// and returns the negated result. The game is checked first, so the engine is not killed under a
// running game.
bool KeltoGameManager::isGameOrSoundEngineRunning()
{
    chooseGameExecutable();
    if (SystemManager::isProcessRunning(boost::filesystem::path(properties().getProperty(L"GAME_EXECUTABLE"))))
        return true;
    return !SystemManager::killProcesses(
        boost::filesystem::path(properties().getProperty(L"KELTO_SOUND_PROXY_EXECUTABLE")));
}

void KeltoGameManager::stopServices()
{
    // Set before the services stop, so that a ready notification arriving meanwhile does not
    // launch the game.
    stopping_ = true;
    soundProxy.stop(kServiceStopWaitMs);
    remoteControlServer.stop(kServiceStopWaitMs);
}

} // namespace Vantor
