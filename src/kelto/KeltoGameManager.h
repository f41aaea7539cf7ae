#pragma once

#include "core/AbstractGameManager.h"
#include "core/Singleton.h"
#include "kelto/soundProxy/KeltoSoundProxy.h"
#include "remoteControl/RemoteControlServer.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace Vantor {

// Starts the game Kelto with the two services it talks to: the first play
// request chooses the executable, writes the player's language into the
// game's settings, and starts the remote-control server and the sound proxy;
// the game itself starts when the second service is ready, so that its
// command line carries the ports both really listen on. Later requests start
// the game at once. A game ending with exit code 42 is started again; when
// the last one ends otherwise, Core is asked to quit.
class KeltoGameManager : public AbstractGameManager, public Singleton<KeltoGameManager> {
public:
    // The exit code with which the game asks to be started again.
    static constexpr int kRelaunchExitCode = 42;
    static constexpr int kServiceStopWaitMs = 2000;

    // Which executable to use: true for GAME_EXECUTABLE_MOD. The AIR
    // runtime check (AirInstaller) unless replaced; tests give their own
    // answer.
    using ExecutableCheck = std::function<bool()>;

    void launch() override;
    bool isGameRunning() override;
    bool isGameOrSoundEngineRunning() override;
    void stopServices() override;
    std::wstring buildGameCommandLine() override;
    void onGameExited(int exitCode, int stillRunning) override;

    void setExecutableCheck(ExecutableCheck check) { executableCheck_ = std::move(check); }

    // The ready callback of both services, on their threads.
    void onServiceReady();
    // How many ready notices have come so far.
    int readyNotifications();

private:
    friend class Singleton<KeltoGameManager>;
    KeltoGameManager();
    ~KeltoGameManager() override;

    void chooseGameExecutable();
    void startServices();

    // Touched only on Core's thread during the first launch.
    bool firstLaunch = true;
    int32_t readyCount = 0;
    int32_t lastConfiguredLanguage = -1;
    bool executableChosen = false;
    // Guards readyCount; never held together with lock. Declared before
    // the services because their threads call back into it until they end.
    std::mutex readyLock;
    // Set once the services are being stopped: the notice of a service
    // thread that ends is then no reason to start a game.
    std::atomic<bool> stopping_{false};
    ExecutableCheck executableCheck_;
    KeltoSoundProxy soundProxy;
    RemoteControl::Server remoteControlServer;
};

} // namespace Vantor
