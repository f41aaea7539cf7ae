#pragma once

#include "io/LocalTcpServer.h"
#include "io/ServiceThread.h"
#include "io/TcpConnection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vantor::RemoteControl {

// The loopback server of the remote-control protocol. It runs its own I/O
// context on a thread of its own; every connection, protocol handler and
// message frame lives on that thread, and other threads reach them only
// through post().
class Server {
public:
    using ProtocolHandlerFactory = io::LocalTcpServer::ProtocolHandlerFactory;
    using ReadyCallback = std::function<void()>;

    // More open connections than this are refused at once: the game needs
    // one, and a local program opening thousands must not cost us more.
    static constexpr size_t kMaximumConnections = 32;

    Server();
    // Stops the thread if it still runs; waits for it.
    virtual ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Refused once started.
    void setProtocolHandlerFactory(ProtocolHandlerFactory factory);
    // Called on the server's thread once listening has been set up (whether
    // it succeeded or not) and again when the thread ends.
    void setReadyCallback(ReadyCallback callback);
    // The port to listen on; ignored once started; 0 asks for any free port.
    void setPort(uint16_t port);
    // From the first ready callback on: the port the server really listens
    // on, the one set unless another program held it (then a free port the
    // system picked), 0 when it could listen nowhere. This, never the
    // configured port, is what the game is told to connect to.
    uint16_t getPort() const { return port_.load(); }

    bool start();
    bool isStarted() const { return started_.load(); }
    // Runs the work on the server's thread, in order.
    void post(std::function<void()> work);
    // Closes every connection and the listening socket on the server's
    // thread, then waits for the thread up to maxWaitMs.
    void stop(int maxWaitMs);

private:
    void run();
    void listen();
    void onNewConnection(const io::TcpConnection::Pointer& connection);
    void onConnectionClosed(const io::TcpConnection::Pointer& connection, bool remotely);
    void closeEverything();

    // The thread and the I/O context it runs.
    io::ServiceThread service_;
    std::atomic<bool> started_{false};
    std::shared_ptr<io::LocalTcpServer> tcpServer_;
    std::atomic<uint16_t> port_{0};
    std::vector<io::TcpConnection::Pointer> connections_;
    ProtocolHandlerFactory protocolHandlerFactory_;
    ReadyCallback readyCallback_;
};

} // namespace Vantor::RemoteControl
