/*
 * Accepts TCP connections on the loopback address, one pending accept at a time. listen binds the
 * port and starts the first accept; onAccept then equips each new connection with its handlers,
 * starts its reading and issues the next accept, until close ends the chain. The handlers must be
 * set before a client connects, as they are looked up at that moment. Nothing here takes a lock,
 * so close and the accept callbacks must not run at the same time. The server has to be owned by a
 * shared_ptr before listen is called.
 */
#include "io/LocalTcpServer.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "platform/ListeningSocket.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/system/system_error.hpp>

namespace Vantor::io {

using boost::asio::ip::tcp;

LocalTcpServer::LocalTcpServer(boost::asio::io_context& ioContext) : acceptor_(ioContext), ioContext_(ioContext)
{
    LOG_DEBUG(L"Creation d'un LocalTcpServer");
}

LocalTcpServer::~LocalTcpServer()
{
    LOG_DEBUG(L"Destruction d'un LocalTcpServer : %p", static_cast<const void*>(this));
}

bool LocalTcpServer::listen(uint16_t& port)
{
    if (listening_)
        return false;
    try {
        acceptor_.open(tcp::v4());
        // Sits between open and bind because it needs an open socket, and the port is taken at
        // bind.
        platform::claimPortExclusively(acceptor_);
        acceptor_.bind(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port));
        acceptor_.listen(boost::asio::socket_base::max_listen_connections);
    } catch (const boost::system::system_error&) {
        // Left open, the acceptor would make every later attempt fail too.
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        throw;
    }
    // Read back from the socket, since after a request for port 0 only the system knows the
    // number; the caller gets it through the reference.
    port = acceptor_.local_endpoint().port();
    port_ = port;
    listening_ = true;
    LOG_INFO(L"LocalTcpServer en ecoute sur le port %i %p", static_cast<int>(port_), static_cast<const void*>(this));
    startAccept();
    return true;
}

bool LocalTcpServer::listenOrFreePort(uint16_t& port)
{
    // Kept because port is overwritten below, while the retry test and the final log still need
    // the requested number.
    const uint16_t wanted = port;
    try {
        return listen(port);
    } catch (const boost::system::system_error& e) {
        LOG_ERROR(L"Exception : %s", utf8ToWide(e.what()));
    }
    port = 0;
    // A request for port 0 already asked for any free port, so trying again would repeat the same
    // call. The caller gets false with port at 0.
    if (wanted == 0)
        return false;
    try {
        listen(port);
    } catch (const boost::system::system_error& e) {
        LOG_ERROR(L"Exception : %s", utf8ToWide(e.what()));
        port = 0;
        return false;
    }
    LOG_INFO(L"LocalTcpServer : port %i unavailable, listening on the free port %i instead", static_cast<int>(wanted),
             static_cast<int>(port));
    return true;
}

void LocalTcpServer::startAccept()
{
    LOG_INFO(L"Creating new connection for port %i", static_cast<int>(port_));
    TcpConnection::Pointer connection = std::make_shared<TcpConnection>(ioContext_);
    // The accept needs a socket to fill, so the connection exists before any client does. This
    // member lets close reach it in the meantime.
    waitingConnection_ = connection;

    boost::system::error_code ignored;
    // With this option Asio reports a client that gave up before being accepted; by default it
    // drops that error and keeps waiting. The value is read back only for the log.
    acceptor_.set_option(boost::asio::socket_base::enable_connection_aborted(true), ignored);
    boost::asio::socket_base::enable_connection_aborted option;
    acceptor_.get_option(option, ignored);
    LOG_INFO(L"connection aborted option : %s", option.value() ? L"yes" : L"no");

    // The callback holds both the server and the connection, so neither is destroyed while the
    // accept is pending, even if the owner lets go.
    std::shared_ptr<LocalTcpServer> self = shared_from_this();
    acceptor_.async_accept(connection->socket(), [self, connection](const boost::system::error_code& error) {
        self->onAccept(connection, error);
    });
}

void LocalTcpServer::onAccept(const TcpConnection::Pointer& connection, const boost::system::error_code& error)
{
    // Cancelling or closing the acceptor ends the pending accept with this code, so it counts as a
    // normal shutdown. close has usually emptied waitingConnection_ by then, hence the comparison
    // before the reset.
    if (error == boost::asio::error::operation_aborted) {
        LOG_DEBUG(L"Acceptor closed. Cleaning connection");
        connection->close();
        if (waitingConnection_ == connection)
            waitingConnection_.reset();
        return;
    }
    if (error) {
        LOG_ERROR(L"Error while accepting connections : (%i) : %s", error.value(), utf8ToWide(error.message()));
        connection->close();
        if (waitingConnection_ == connection)
            waitingConnection_.reset();
        return;
    }

    LOG_DEBUG(L"Connection entrante %p !!!", static_cast<const void*>(connection.get()));
    waitingConnection_.reset();
    // The handlers are attached before startRead, so that the first bytes or an early disconnect
    // already find them in place.
    if (closeHandler_)
        connection->setCloseHandler(closeHandler_);
    if (protocolHandlerFactory_)
        connection->setProtocolHandler(protocolHandlerFactory_(connection));
    if (newConnectionHandler_)
        newConnectionHandler_(connection);
    connection->startRead();
    // Comes last, so the next client is accepted only once this one is fully set up.
    startAccept();
}

void LocalTcpServer::close()
{
    LOG_DEBUG(L"Fermeture d'un LocalTcpServer : %p", static_cast<const void*>(this));

    boost::system::error_code error;
    acceptor_.cancel(error);
    if (!acceptor_.is_open()) {
        LOG_INFO(L"Acceptor already closed");
    } else {
        LOG_INFO(L"CLosing acceptor");
        boost::system::error_code closeError;
        acceptor_.close(closeError);
        // Keeps the first failure: the result of closing counts only if cancelling succeeded.
        if (!error)
            error = closeError;
    }

    if (waitingConnection_) {
        waitingConnection_->close();
        waitingConnection_.reset();
    }

    if (error)
        LOG_ERROR(L"Error while closing LocalTcpServer : %i %s", error.value(), utf8ToWide(error.message()));

    // Releases whatever these functions captured. onAccept tests each one before using it, so
    // empty ones are simply skipped.
    newConnectionHandler_ = nullptr;
    closeHandler_ = nullptr;
}

} // namespace Vantor::io
