/*
 * Runs the server's whole life on one thread: start() launches run(), which sets up listening,
 * reports readiness and then stays in the I/O context until closeEverything() stops it. The accept
 * and close handlers keep connections_ current on that same thread, so the list needs no lock. The
 * callback and factory are read there without a lock too, which is why their setters do nothing
 * after start().
 */
#include "remoteControl/RemoteControlServer.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"

#include <algorithm>
#include <exception>

namespace Vantor::RemoteControl {

Server::Server() = default;

Server::~Server()
{
    // The thread's function and the socket handlers hold a bare this, so the thread must be over
    // before the members are destroyed.
    service_.end();
}

void Server::setProtocolHandlerFactory(ProtocolHandlerFactory factory)
{
    if (started_) {
        LOG_ERROR(L"Unable to define ProtocolHandlerFactory : Server is already started");
        return;
    }
    protocolHandlerFactory_ = std::move(factory);
}

void Server::setReadyCallback(ReadyCallback callback)
{
    if (!started_)
        readyCallback_ = std::move(callback);
}

void Server::setPort(uint16_t port)
{
    if (!started_)
        port_ = port;
}

bool Server::start()
{
    // Test and set in one step: of two callers racing here, one launches the thread and the other
    // gets false.
    if (started_.exchange(true))
        return false;
    service_.start([this] { run(); });
    return true;
}

void Server::post(std::function<void()> work)
{
    service_.post(std::move(work));
}

void Server::run()
{
    LOG_INFO(L"Lancement effectif du Thread RemoteControl::Server");
    try {
        // Comes before the ready callback, so that getPort() already gives the real port inside
        // it.
        listen();
        if (readyCallback_)
            readyCallback_();
        service_.runContext();
    } catch (const std::exception& e) {
        LOG_ERROR(L"Exception : %s", utf8ToWide(e.what()));
    }
    LOG_INFO(L"Fin du Thread RemoteControl::Server");
    // Reached after a normal stop and after a caught exception alike; if listen() threw, this is
    // the first call.
    if (readyCallback_)
        readyCallback_();
}

void Server::listen()
{
    tcpServer_ = std::make_shared<io::LocalTcpServer>(service_.context());
    tcpServer_->setNewConnectionHandler([this](const io::TcpConnection::Pointer& c) { onNewConnection(c); });
    tcpServer_->setCloseHandler(
        [this](const io::TcpConnection::Pointer& c, bool remotely) { onConnectionClosed(c, remotely); });
    if (protocolHandlerFactory_)
        tcpServer_->setProtocolHandlerFactory(protocolHandlerFactory_);

    // The configured port held by another program gives way to a free one;
    // with no port at all the thread still runs and reports itself ready.
    const uint16_t wanted = port_;
    uint16_t port = wanted;
    const bool listening = tcpServer_->listenOrFreePort(port);
    // A fallback is logged as an error but keeps the server running: 5000 wanted and 5001 obtained
    // logs 5000, while 0 accepts the port given in silence.
    if (!listening || (wanted != 0 && port != wanted))
        LOG_ERROR(L"Unable to listen for on the port %i", static_cast<int>(wanted));
    port_ = port;
}

void Server::onNewConnection(const io::TcpConnection::Pointer& connection)
{
    LOG_DEBUG(L"Nouvelle connection");
    if (connections_.size() >= kMaximumConnections) {
        LOG_ERROR(L"RemoteControl : %i connections already open, connection %p refused",
                  static_cast<int>(connections_.size()), static_cast<const void*>(connection.get()));
        // This connection never entered connections_, so its closing has nothing to remove there.
        connection->setCloseHandler(nullptr);
        connection->close();
        return;
    }
    connections_.push_back(connection);
    LOG_DEBUG(L"Callback RCServer : new Connection ! Total : %i connections", static_cast<int>(connections_.size()));
}

void Server::onConnectionClosed(const io::TcpConnection::Pointer& connection, bool remotely)
{
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
    LOG_DEBUG(L"Callback RCServer : connection closed ! Remotely : %i. Now : %i connections", remotely ? 1 : 0,
              static_cast<int>(connections_.size()));
}

void Server::stop(int maxWaitMs)
{
    post([this] { closeEverything(); });
    // The server's own thread must not wait for itself; with maxWaitMs of 0 or less the closing is
    // left pending.
    if (maxWaitMs > 0 && service_.joinable() && !service_.isCurrentThread()) {
        LOG_DEBUG(L"Attente du RemoteControl::Server pour %d", maxWaitMs);
        const bool finished = service_.joinFor(maxWaitMs);
        LOG_DEBUG(L"Thread RemoteControl::Server finished normally : %s", finished ? L"Yes" : L"No");
    }
}

void Server::closeEverything()
{
    LOG_DEBUG(L"Execution de la Fermeture du RemoteControlServer");
    // A second stop() ends here.
    if (!started_)
        return;
    started_ = false;
    std::vector<io::TcpConnection::Pointer> connections;
    // Emptied before the closing starts, so the loop walks a list that no handler can change.
    connections.swap(connections_);
    for (const io::TcpConnection::Pointer& connection : connections) {
        connection->setCloseHandler(nullptr);
        connection->close();
    }
    if (tcpServer_)
        tcpServer_->close();
    // Comes last: it lets runContext() return, and run() then makes its final ready call.
    service_.stopContext();
}

} // namespace Vantor::RemoteControl
