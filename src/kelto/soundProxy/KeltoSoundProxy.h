#pragma once

#include "io/LocalTcpServer.h"
#include "io/ServiceThread.h"
#include "io/TcpConnection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>

namespace Vantor {

// Relays the game's sound traffic to the sound engine and back. Game clients
// and the engine connect to two loopback ports; the proxy starts the engine
// when a game client arrives and none is connected, keeps what the game
// sends until the engine is there, passes the engine's output to every game
// client, tells the clients when the engine comes and goes, and tells the
// engine to quit when the last client has gone or the launcher stops.
//
// Game side: messages end with "|" and are read one at a time. Engine side:
// bytes are forwarded as they come. Everything runs on the proxy's own
// thread except start(), stop() and isRunning().
class KeltoSoundProxy {
public:
    using ReadyCallback = std::function<void()>;

    static constexpr const char* kEngineUp = "tarnIsUp|";
    static constexpr const char* kEngineDown = "tarnShutDown|";
    static constexpr const char* kGoodBye = "0=>sayGoodBye();";
    static constexpr const char* kQuit = "0=>Quit()|";

    // More game clients than this at once are refused: the game opens one.
    static constexpr size_t kMaximumClients = 32;
    // What the game may send while no engine listens; later messages are
    // dropped (and logged) until the engine arrives.
    static constexpr size_t kMaximumPendingBytes = 1024 * 1024;
    // The pause that lets the engine read its quit command before the
    // sockets close at shutdown.
    static constexpr int kQuitGraceMs = 75;

    // Reads the two ports from the configuration.
    KeltoSoundProxy();
    // Stops the thread if it still runs; waits for it.
    virtual ~KeltoSoundProxy();
    KeltoSoundProxy(const KeltoSoundProxy&) = delete;
    KeltoSoundProxy& operator=(const KeltoSoundProxy&) = delete;

    // Called on the proxy thread once listening has been set up and once
    // more when the thread ends.
    void setReadyCallback(ReadyCallback callback) { readyCallback_ = std::move(callback); }
    bool start();
    bool isRunning() const { return running_.load(); }
    void stop(int maxWaitMs);

    // From the first ready callback on: the ports really listened on, the
    // configured ones unless another program held them (then free ports the
    // system picked), 0 for a side that could listen nowhere. The proxy
    // also writes them into KELTO_SOUND_PROXY_GAME_PORT and
    // KELTO_SOUND_PROXY_ENGINE_PORT, which the game's and the engine's
    // command lines are built from. Before start-up: the configured ports.
    uint16_t gamePort() const { return gamePort_.load(); }
    uint16_t enginePort() const { return enginePort_.load(); }

private:
    struct Message {
        io::TcpConnection::Bytes bytes;
        uint32_t length = 0;
    };

    void run();
    void listen();
    void onClientConnected(const io::TcpConnection::Pointer& client);
    void onClientData(const io::TcpConnection::Pointer& client, const io::TcpConnection::Bytes& bytes,
                      uint32_t length);
    void onClientClosed(const io::TcpConnection::Pointer& client, bool remotely);
    void onEngineConnected(const io::TcpConnection::Pointer& engine);
    void onEngineData(const io::TcpConnection::Bytes& bytes, uint32_t length);
    void onEngineClosed(const io::TcpConnection::Pointer& engine, bool remotely);
    void startEngine();
    void sendToClients(const std::string& text);
    void keepForEngine(const io::TcpConnection::Bytes& bytes, uint32_t length);
    void sayGoodBye(const io::TcpConnection::Pointer& client);
    // On the proxy thread: true when an engine was told to quit.
    bool tellEngineToQuit();
    void closeEverything();

    // The I/O context and the thread that runs it.
    io::ServiceThread service_;
    std::shared_ptr<io::LocalTcpServer> engineServer_;
    std::shared_ptr<io::LocalTcpServer> gameServer_;
    std::atomic<bool> running_{false};
    std::list<io::TcpConnection::Pointer> clients_;
    io::TcpConnection::Pointer engine_;
    // The engine was told to quit when the last client left. A client that
    // arrives before it has gone (a game started again at once) is not
    // given it: its messages wait for the next engine, which is started as
    // soon as this one has gone.
    bool engineQuitting_ = false;
    std::list<Message> pending_;
    size_t pendingBytes_ = 0;
    std::map<const io::TcpConnection*, Message> lastMessage_;
    std::atomic<uint16_t> gamePort_;
    std::atomic<uint16_t> enginePort_;
    ReadyCallback readyCallback_;
    // An engine we started has neither connected nor ended yet. Shared with
    // the thread that waits for the engine's process, which may outlive us.
    std::shared_ptr<std::atomic<bool>> engineStarting_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> threadEnded_{false};
};

} // namespace Vantor
