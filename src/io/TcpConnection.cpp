/*
 * Carries the traffic of one socket in both directions. startRead() waits for bytes, onRead()
 * copies them out of the stream buffer, and deliver() passes them to the protocol handler or,
 * without one, to the data handler; the next read starts once that has returned. Outgoing bytes
 * wait in writeQueue_, where writeFront() and onWritten() take turns so that a single asynchronous
 * write runs at a time. close() ends both paths and drops the handlers. The object must be owned
 * by a shared_ptr, since pending operations hold one through shared_from_this().
 */
#include "io/TcpConnection.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "io/BufferException.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/completion_condition.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <exception>

namespace Vantor::io {

TcpConnection::TcpConnection(boost::asio::io_context& ioContext)
    : socket_(ioContext), readBuffer_(kMaximumPendingBytes)
{
    LOG_INFO(L"New connection : %p", static_cast<const void*>(this));
}

TcpConnection::~TcpConnection()
{
    LOG_INFO(L"Conenction deleted : %p", static_cast<const void*>(this));
    closeHandler_ = nullptr;
    dataHandler_ = nullptr;
}

// Read by the next startRead(), not by a read already pending, and without effect while a protocol
// handler is set.
void TcpConnection::setSeparator(const std::string& separator)
{
    separator_ = separator;
    hasSeparator_ = true;
}

// With a separator, count in onRead() runs up to and including it, while the buffer may hold more.
// With ";" and "a;b;" received at once, the first read reports 2 bytes; "b;" stays buffered and
// completes the next read without waiting for the socket.
void TcpConnection::startRead()
{
    Pointer self = shared_from_this();
    auto completion = [self](const boost::system::error_code& error, std::size_t count) { self->onRead(error, count); };
    if (protocolHandler_ || !hasSeparator_) {
        // The stream buffer's own limit keeps one read within the cap.
        boost::asio::async_read(socket_, readBuffer_, boost::asio::transfer_at_least(1), completion);
    } else {
        // Past the stream buffer's limit without a separator this ends with
        // not_found, which is how an endless message gets refused.
        boost::asio::async_read_until(socket_, readBuffer_, separator_, completion);
    }
}

void TcpConnection::onRead(const boost::system::error_code& error, std::size_t count)
{
    if (error) {
        // An aborted read is usually the echo of our own close(), which has set closed_ by then,
        // so this second close() returns early.
        if (error == boost::asio::error::eof || error == boost::asio::error::operation_aborted) {
            close(true);
        } else if (error == boost::asio::error::shut_down) {
            // Our own shutdownReceive(): whoever called it decides what comes next.
        } else if (error == boost::asio::error::not_found) {
            closeForOversize(readBuffer_.size());
        } else {
            LOG_DEBUG(L"Erreur : (%i) %s", error.value(), utf8ToWide(error.message()));
            close(false);
        }
        return;
    }

    // The handlers get a copy that they share ownership of, so they may keep the bytes after the
    // stream buffer reuses its space. The copy must come before consume(), which gives that space
    // up.
    Bytes bytes(new uint8_t[count > 0 ? count : 1]);
    boost::asio::buffer_copy(boost::asio::buffer(bytes.get(), count), readBuffer_.data(), count);
    readBuffer_.consume(count);
    const uint32_t length = static_cast<uint32_t>(count);

    try {
        deliver(bytes, length);
    } catch (const BufferException& e) {
        LOG_DEBUG(L"### Exception while working with ByteBuffer : %ls", utf8ToWide(e.what()));
        close(false);
    } catch (const std::exception& e) {
        // A handler that fails on a peer's bytes costs that peer its
        // connection, never the thread that serves every other one.
        LOG_ERROR(L"Exception while handling data of connection %p : %s", static_cast<const void*>(this),
                  utf8ToWide(e.what()));
        close(false);
    }

    // A handler may have closed the connection during deliver(); reading again would then work on
    // a closed socket. Starting the next read here, not earlier, keeps a single read pending and
    // the deliveries in order.
    if (!closed_)
        startRead();
}

void TcpConnection::deliver(const Bytes& bytes, uint32_t length)
{
    if (protocolHandler_) {
        // Counts what the handler still holds from earlier reads plus this chunk, before the chunk
        // is added. With 1048000 bytes held, 576 more make exactly 1048576 and pass; 577 more
        // close the connection.
        const std::size_t pending = static_cast<std::size_t>(protocolHandler_->bufferedBytes()) + length;
        if (pending > kMaximumPendingBytes) {
            closeForOversize(pending);
            return;
        }
        // The handler may close this connection from inside; keep it alive.
        std::shared_ptr<ProtocolHandler> handler = protocolHandler_;
        handler->onData(bytes.get(), length);
    } else if (dataHandler_) {
        // close() clears dataHandler_, and the handler may call it; the local copy keeps the
        // running callable alive until it returns.
        DataHandler handler = dataHandler_;
        handler(shared_from_this(), bytes, length);
    } else {
        LOG_DEBUG(L"Donnees recues sur la socket %p, mais aucun gestionnaire de donnees present pour les traiter",
                  static_cast<const void*>(this));
    }
}

void TcpConnection::closeForOversize(std::size_t pending)
{
    LOG_ERROR(L"Connection %p closed : %i bytes pending for an incomplete message, more than the limit of %i",
              static_cast<const void*>(this), static_cast<int>(pending), static_cast<int>(kMaximumPendingBytes));
    close(false);
}

// Queues the bytes and starts writing when the queue was idle. The completion does not run inside
// this call, even on refusal, because abandon() posts it.
void TcpConnection::send(const Bytes& bytes, uint32_t length, WriteCompletion completion)
{
    if (closed_ || overflowed_) {
        abandon(std::move(completion));
        return;
    }
    // The overhead makes small sends count: one byte costs 65, so 64527 of them fit under the
    // limit of 4194304 and the next is refused.
    const std::size_t cost = length + kQueuedWriteOverhead;
    if (queuedBytes_ + cost > kMaximumQueuedBytes) {
        LOG_ERROR(L"Connection %p closed : %i bytes waiting for a peer that does not read them, more than the limit "
                  L"of %i",
                  static_cast<const void*>(this), static_cast<int>(queuedBytes_ + cost),
                  static_cast<int>(kMaximumQueuedBytes));
        // closed_ changes only once the posted close() runs. Until then this flag refuses further
        // sends, which could otherwise be queued or post a close of their own.
        overflowed_ = true;
        abandon(std::move(completion));
        // Not from inside send(): its caller may be walking a list of
        // connections that the close handler changes.
        Pointer self = shared_from_this();
        boost::asio::post(socket_.get_executor(), [self] { self->close(false); });
        return;
    }
    // The entry stays in the queue while it is being written, so a size of 1 after this push means
    // that no write was running.
    writeQueue_.push_back(PendingWrite{bytes, length, std::move(completion)});
    queuedBytes_ += cost;
    // One write at a time: two running at once could mix their bytes.
    if (writeQueue_.size() == 1)
        writeFront();
}

// Needs a non-empty queue. The Asio buffer does not own the bytes: the front entry does, so it
// must stay queued until onWritten() removes it.
void TcpConnection::writeFront()
{
    Pointer self = shared_from_this();
    const PendingWrite& front = writeQueue_.front();
    boost::asio::async_write(socket_, boost::asio::buffer(front.bytes.get(), front.length),
                             [self](const boost::system::error_code& error, std::size_t written) {
                                 self->onWritten(error, written);
                             });
}

void TcpConnection::onWritten(const boost::system::error_code& error, std::size_t written)
{
    PendingWrite done = std::move(writeQueue_.front());
    writeQueue_.pop_front();
    // Must subtract exactly the cost that send() added, or queuedBytes_ would drift away from what
    // is queued.
    queuedBytes_ -= done.length + kQueuedWriteOverhead;
    // After a failed write the socket takes no more: what waits behind it
    // fails the same way.
    std::deque<PendingWrite> failed;
    if (error) {
        failed.swap(writeQueue_);
        queuedBytes_ = 0;
    } else if (!writeQueue_.empty()) {
        // Started before the completions run. If a completion's send() came first on an empty
        // queue, it would start a write and this check would start the same one again.
        writeFront();
    }
    // Completions last, as they may send again.
    if (done.completion)
        done.completion(error, written);
    // The entries were moved to a local queue, so a completion that calls send() does not disturb
    // this loop.
    for (PendingWrite& write : failed)
        if (write.completion)
            write.completion(error, 0);
}

// A send that never reaches the socket still completes, later and with an
// error, as a failed write would.
void TcpConnection::abandon(WriteCompletion completion)
{
    if (!completion)
        return;
    // The posted work holds the completion but no reference to the connection.
    boost::asio::post(socket_.get_executor(), [completion = std::move(completion)] {
        completion(boost::asio::error::operation_aborted, 0);
    });
}

void TcpConnection::send(const std::string& text, WriteCompletion completion)
{
    // The text is copied because the write outlives this call; an empty text still gets a one-byte
    // block and a length of 0.
    Bytes bytes(new uint8_t[text.empty() ? 1 : text.size()]);
    std::memcpy(bytes.get(), text.data(), text.size());
    send(bytes, static_cast<uint32_t>(text.size()), std::move(completion));
}

void TcpConnection::send(const char* text, WriteCompletion completion)
{
    send(std::string(text), std::move(completion));
}

// The protocol handler builds the frame, which then goes through the byte overload and so keeps
// the same order and limits as other sends.
void TcpConnection::send(const OutputMessage& message, WriteCompletion completion)
{
    if (!protocolHandler_) {
        LOG_ERROR(L"Can't send ProtocolMessage : no ProtocolHandler defined");
        return;
    }
    SerializedMessage serialized = protocolHandler_->serialize(message);
    if (!serialized.bytes) {
        LOG_ERROR(L"Message non envoye car non serialise...");
        return;
    }
    send(serialized.bytes, serialized.length, std::move(completion));
}

// Bypasses writeQueue_ and its limit. Call it while no queued write is in progress, or the two
// could mix their bytes on the socket.
bool TcpConnection::sendNow(const uint8_t* bytes, uint32_t length)
{
    boost::system::error_code error;
    boost::asio::write(socket_, boost::asio::buffer(bytes, length), error);
    return !error;
}

void TcpConnection::shutdownReceive()
{
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_receive, ignored);
}

void TcpConnection::close(bool remotely)
{
    LOG_INFO(L"CLosing connection %p", static_cast<const void*>(this));
    if (closed_)
        return;
    // Set before the handlers run, so that a close() called from one of them returns at once.
    // Closing the socket below cancels the pending read and write, whose callbacks still arrive
    // later with an error; that is how queued completions get theirs.
    closed_ = true;

    if (!socket_.is_open()) {
        LOG_INFO(L"Socket already closed in conn %p", static_cast<const void*>(this));
    } else {
        LOG_INFO(L"CLosing socket in conn %p", static_cast<const void*>(this));
        boost::system::error_code ignored;
        socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    // Handlers may drop the last outside reference to us.
    Pointer self = shared_from_this();
    if (closeHandler_) {
        CloseHandler handler = closeHandler_;
        handler(self, remotely);
    }
    if (protocolHandler_)
        protocolHandler_->onConnectionClosed();

    // A handler may itself hold a Pointer to this connection; letting go of the handlers breaks
    // that cycle, so the connection can be deleted.
    closeHandler_ = nullptr;
    dataHandler_ = nullptr;
    protocolHandler_.reset();
}

} // namespace Vantor::io
