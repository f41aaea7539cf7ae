#pragma once

#include "io/TcpConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantor::io {

// Listens on 127.0.0.1 only and hands every accepted socket over as a
// TcpConnection. Lives on the thread that runs its I/O context.
class LocalTcpServer : public std::enable_shared_from_this<LocalTcpServer> {
public:
    using NewConnectionHandler = std::function<void(const TcpConnection::Pointer& connection)>;
    using ProtocolHandlerFactory =
        std::function<std::shared_ptr<ProtocolHandler>(const TcpConnection::Pointer& connection)>;

    explicit LocalTcpServer(boost::asio::io_context& ioContext);
    virtual ~LocalTcpServer();
    LocalTcpServer(const LocalTcpServer&) = delete;
    LocalTcpServer& operator=(const LocalTcpServer&) = delete;

    // port: the one to bind, 0 for any free one; receives the bound port.
    // False when already listening; a socket failure is thrown as
    // boost::system::system_error.
    bool listen(uint16_t& port);
    // listen() for the services: a port that cannot be had (another program
    // holds it) is replaced by a free one that the system picks, so that the
    // peers are never sent to whoever holds the port asked for. port
    // receives the port bound, 0 when not even a free one could be had.
    // Failures are logged, never thrown: a service's thread goes on (the
    // game still starts). False when nothing was bound.
    bool listenOrFreePort(uint16_t& port);
    void close();

    void setNewConnectionHandler(NewConnectionHandler handler) { newConnectionHandler_ = std::move(handler); }
    void setCloseHandler(TcpConnection::CloseHandler handler) { closeHandler_ = std::move(handler); }
    void setProtocolHandlerFactory(ProtocolHandlerFactory factory) { protocolHandlerFactory_ = std::move(factory); }

private:
    void startAccept();
    void onAccept(const TcpConnection::Pointer& connection, const boost::system::error_code& error);

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::io_context& ioContext_;
    NewConnectionHandler newConnectionHandler_;
    TcpConnection::CloseHandler closeHandler_;
    ProtocolHandlerFactory protocolHandlerFactory_;
    bool listening_ = false;
    uint16_t port_ = 0;
    TcpConnection::Pointer waitingConnection_;
};

} // namespace Vantor::io
