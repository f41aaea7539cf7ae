/*
 * Two blocking clients over loopback TCP, one for binary frames and one for text ended by '|'.
 * Both read through readSomeBefore, which runs a single asynchronous read on the client's own
 * io_context until data, an error or the deadline comes. Received bytes collect in a buffer that
 * receive() examines before it reads more, so several messages arriving together are handed out
 * one per call. Writes are synchronous, have no time limit and throw on failure; the closed flag
 * is set only by a failed read or by close().
 */
#include "RemoteControlClient.h"

#include "kelto/remoteControl/generated/RemoteControlMessages.h"
#include "remoteControl/RemoteControlFrame.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <sstream>

namespace Vantor::sample {

using boost::asio::ip::tcp;
using namespace KeltoRemoteControl;

namespace {

tcp::endpoint loopback(uint16_t port)
{
    return tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port);
}

std::string describeParts(const std::vector<PartInformation>& parts)
{
    // Two parts, base in state 2 and extra in state 0, give "base=2 extra=0"; an empty list gives
    // an empty string.
    std::ostringstream text;
    for (size_t i = 0; i < parts.size(); ++i)
        text << (i > 0 ? " " : "") << parts[i].name << "=" << static_cast<int>(parts[i].state);
    return text.str();
}

} // namespace

bool readSomeBefore(boost::asio::io_context& ioContext, tcp::socket& socket, std::string& into,
                    std::chrono::steady_clock::time_point deadline, bool& closed)
{
    const auto now = std::chrono::steady_clock::now();
    // An expired deadline returns before the socket is touched, so a zero or negative timeout
    // yields only messages that are already buffered.
    if (closed || now >= deadline)
        return false;
    char chunk[4096];
    bool done = false;
    boost::system::error_code error;
    std::size_t count = 0;
    socket.async_read_some(boost::asio::buffer(chunk), [&](const boost::system::error_code& e, std::size_t n) {
        error = e;
        count = n;
        done = true;
    });
    // A context that has run out of work stays stopped, and run_for would return at once without
    // this restart.
    ioContext.restart();
    // The read is the only work, so this returns as soon as its handler has run and waits the full
    // time only when nothing arrives.
    ioContext.run_for(deadline - now);
    if (!done) {
        // The handler refers to chunk and the other locals. Cancelling and then running the
        // context lets it finish before this stack frame goes away.
        socket.cancel();
        ioContext.restart();
        ioContext.run();
        return false;
    }
    // Every read error counts as closed, not just an orderly end by the peer.
    if (error) {
        closed = true;
        return false;
    }
    into.append(chunk, count);
    return true;
}

// The socket is built from ioContext_, so the class must keep declaring ioContext_ before socket_.
RemoteControlClient::RemoteControlClient(uint16_t port)
    : socket_(ioContext_), received_(io::ORDER_BIG_ENDIAN, 64, true)
{
    socket_.connect(loopback(port));
}

void RemoteControlClient::send(const io::ProtocolMessage& message)
{
    io::ByteBuffer payload(io::ORDER_BIG_ENDIAN, 64, true);
    writeMessagePayload(message, payload);
    // The flip has to stand between writing the payload and asking for remaining(), which must
    // give the length just written.
    payload.flip();
    const io::SerializedMessage frame = RemoteControl::encodeFrame(message.getId(), payload.array(), payload.remaining());
    boost::asio::write(socket_, boost::asio::buffer(frame.bytes.get(), frame.length));
}

void RemoteControlClient::sendRaw(const std::string& bytes)
{
    boost::asio::write(socket_, boost::asio::buffer(bytes));
}

bool RemoteControlClient::readMore(std::chrono::steady_clock::time_point deadline)
{
    std::string chunk;
    if (!readSomeBefore(ioContext_, socket_, chunk, deadline, closed_))
        return false;
    received_.putBytes(reinterpret_cast<const uint8_t*>(chunk.data()), 0, static_cast<uint32_t>(chunk.size()));
    return true;
}

std::shared_ptr<io::ProtocolMessage> RemoteControlClient::receive(std::chrono::milliseconds timeout)
{
    // The deadline is fixed once, so skipped frames and partial reads do not extend the caller's
    // time limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        RemoteControl::Frame frame;
        uint32_t announced = 0;
        const RemoteControl::FrameStatus status = RemoteControl::takeFrame(received_, frame, announced);
        if (status == RemoteControl::FrameStatus::COMPLETE) {
            if (auto message = decodeMessage(frame.id, frame.payload.data(),
                                             static_cast<uint32_t>(frame.payload.size())))
                return message;
            // The identifier was not decoded to a message: go on with the next buffered frame
            // before reading again.
            continue;
        }
        // An oversized frame ends the call without setting the closed flag, so to the caller it
        // looks like a time out.
        if (status == RemoteControl::FrameStatus::OVERSIZED || !readMore(deadline))
            return nullptr;
    }
}

void RemoteControlClient::close()
{
    // Errors are ignored because the peer may have closed first. This also makes a second close()
    // harmless.
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    closed_ = true;
}

std::string RemoteControlClient::describe(const io::ProtocolMessage& message)
{
    std::ostringstream text;
    // Each downcast relies on getId() naming the object's real class; an identifier without a case
    // is logged by number.
    switch (message.getId()) {
    case PartsList::kId:
        text << "PartsList [" << describeParts(static_cast<const PartsList&>(message).parts()) << "]";
        break;
    case PartInfoMessage::kId: {
        const auto& info = static_cast<const PartInfoMessage&>(message);
        text << "PartInfoMessage " << info.part().name << " state=" << static_cast<int>(info.part().state)
             << " progress=" << info.progress();
        break;
    }
    case DownloadCurrentSpeed::kId:
        text << "DownloadCurrentSpeed level=" << static_cast<int>(static_cast<const DownloadCurrentSpeed&>(message).level());
        break;
    case ErrorMessage::kId:
        text << "ErrorMessage code=" << static_cast<int>(static_cast<const ErrorMessage&>(message).code());
        break;
    case GetPartsList::kId:
        text << "GetPartsList";
        break;
    case GetPartInfo::kId:
        text << "GetPartInfo " << static_cast<const GetPartInfo&>(message).name();
        break;
    case DownloadPart::kId:
        text << "DownloadPart " << static_cast<const DownloadPart&>(message).name();
        break;
    case DownloadGetCurrentSpeedRequest::kId:
        text << "DownloadGetCurrentSpeedRequest";
        break;
    case DownloadSetSpeedRequest::kId:
        // Streamed without the cast, a uint8_t of 10 would appear as a line break and not as a
        // number.
        text << "DownloadSetSpeedRequest level="
             << static_cast<int>(static_cast<const DownloadSetSpeedRequest&>(message).level());
        break;
    default:
        text << "message " << message.getId();
    }
    return text.str();
}

SoundClient::SoundClient(uint16_t port) : socket_(ioContext_)
{
    socket_.connect(loopback(port));
}

void SoundClient::send(std::string message)
{
    // The empty test must come first, as back() is undefined on an empty string. An empty text is
    // sent as a lone "|".
    if (message.empty() || message.back() != '|')
        message += '|';
    boost::asio::write(socket_, boost::asio::buffer(message));
}

std::optional<std::string> SoundClient::receive(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // With "a|b" buffered, this call returns "a|" and leaves "b", which waits there for its
        // end even if a later read times out.
        const size_t end = received_.find('|');
        if (end != std::string::npos) {
            std::string message = received_.substr(0, end + 1);
            received_.erase(0, end + 1);
            return message;
        }
        if (!readSomeBefore(ioContext_, socket_, received_, deadline, closed_))
            return std::nullopt;
    }
}

// The buffer is kept, so complete messages received earlier can still be fetched after closing.
void SoundClient::close()
{
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    closed_ = true;
}

} // namespace Vantor::sample
