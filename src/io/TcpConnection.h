#pragma once

#include "io/ProtocolHandler.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace Vantor::io {

// One socket of the loopback services. Every operation and callback runs on
// the thread that runs the I/O context, except sendNow(). Pending reads and
// writes hold a shared reference, so the connection lives until they end.
class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    using Pointer = std::shared_ptr<TcpConnection>;
    using Bytes = std::shared_ptr<uint8_t[]>;
    using CloseHandler = std::function<void(const Pointer& connection, bool remotely)>;
    using DataHandler = std::function<void(const Pointer& connection, const Bytes& bytes, uint32_t length)>;
    using WriteCompletion = std::function<void(const boost::system::error_code& error, std::size_t written)>;

    // The most that one read mode may hold for a message still incomplete:
    // a peer that never finishes one must not make us grow without end.
    static constexpr std::size_t kMaximumPendingBytes = 1024 * 1024;
    // The most that may wait to be written to one peer. A peer that stops
    // reading while we keep sending to it would otherwise make us hold all
    // we send; past this the connection is closed.
    static constexpr std::size_t kMaximumQueuedBytes = 4 * 1024 * 1024;
    // What one waiting write costs besides its bytes, counted against the
    // same limit: a flood of tiny answers must not get around it.
    static constexpr std::size_t kQueuedWriteOverhead = 64;

    explicit TcpConnection(boost::asio::io_context& ioContext);
    virtual ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    boost::asio::ip::tcp::socket& socket() { return socket_; }
    // Any thread may ask; only the I/O thread closes.
    bool isClosed() const { return closed_.load(); }

    void setDataHandler(DataHandler handler) { dataHandler_ = std::move(handler); }
    void setCloseHandler(CloseHandler handler) { closeHandler_ = std::move(handler); }
    void setSeparator(const std::string& separator);
    void setProtocolHandler(std::shared_ptr<ProtocolHandler> handler) { protocolHandler_ = std::move(handler); }
    const std::shared_ptr<ProtocolHandler>& getProtocolHandler() const { return protocolHandler_; }

    void startRead();

    // Writes go out one after the other, in the order of the calls. The
    // completion, when given, is called once the write has ended: with an
    // error when the connection closed before the bytes left. A send that
    // would queue more than kMaximumQueuedBytes is refused and closes the
    // connection (soon after, not from inside the call).
    void send(const Bytes& bytes, uint32_t length, WriteCompletion completion = {});
    void send(const std::string& text, WriteCompletion completion = {});
    void send(const char* text, WriteCompletion completion = {});
    void send(const OutputMessage& message, WriteCompletion completion = {});
    // Blocks the calling thread until the bytes are written or the write
    // fails; returns whether all were written.
    bool sendNow(const uint8_t* bytes, uint32_t length);

    // What the writes handed to send() and not done yet hold: their bytes
    // plus kQueuedWriteOverhead each.
    std::size_t queuedBytes() const { return queuedBytes_; }

    void shutdownReceive();
    void close(bool remotely = false);

private:
    void onRead(const boost::system::error_code& error, std::size_t count);
    void deliver(const Bytes& bytes, uint32_t length);
    void closeForOversize(std::size_t pending);
    void writeFront();
    void onWritten(const boost::system::error_code& error, std::size_t written);
    void abandon(WriteCompletion completion);

    struct PendingWrite {
        Bytes bytes;
        uint32_t length = 0;
        WriteCompletion completion;
    };

    boost::asio::ip::tcp::socket socket_;
    boost::asio::streambuf readBuffer_;
    CloseHandler closeHandler_;
    DataHandler dataHandler_;
    bool hasSeparator_ = false;
    std::string separator_;
    std::shared_ptr<ProtocolHandler> protocolHandler_;
    std::atomic<bool> closed_{false};
    // The front entry is being written; the others wait for it.
    std::deque<PendingWrite> writeQueue_;
    std::size_t queuedBytes_ = 0;
    // Past kMaximumQueuedBytes: closing, and taking nothing more to send.
    bool overflowed_ = false;
};

} // namespace Vantor::io
