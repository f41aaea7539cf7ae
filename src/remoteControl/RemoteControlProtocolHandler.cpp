/*
 * Translates between the bytes of one connection and its messages. Incoming, readMessage takes
 * frames out of the receive buffer until one yields a message, and handleMessage offers that to
 * the registered frames in order until one accepts it. Outgoing, serialize builds the framed bytes
 * and send passes a message to the connection if it is still open. Closing, or an oversized frame,
 * sets closed_, after which no more input is decoded.
 */
#include "remoteControl/RemoteControlProtocolHandler.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "remoteControl/InputMessageFactory.h"
#include "remoteControl/RemoteControlFrame.h"

#include <exception>

namespace Vantor::RemoteControl {

namespace {

constexpr uint32_t kReceiveCapacity = 16;
constexpr uint32_t kSerializeCapacity = 256;

} // namespace

RemoteControlProtocolHandler::RemoteControlProtocolHandler(const io::TcpConnection::Pointer& connection,
                                                           Server* server, const InputMessageFactory& messages)
    : io::ProtocolHandler(io::ORDER_BIG_ENDIAN, kReceiveCapacity), connection_(connection), server_(server),
      messages_(messages)
{
}

// An exception from the message is logged and ends like a refusal to serialize: the result has no
// bytes. A payload too large for the length field gives the same empty result.
io::SerializedMessage RemoteControlProtocolHandler::serialize(const io::OutputMessage& message)
{
    io::ByteBuffer payload(io::ORDER_BIG_ENDIAN, kSerializeCapacity, true);
    bool serialized = false;
    try {
        serialized = message.serialize(payload);
    } catch (const std::exception& e) {
        LOG_ERROR(L"Error while serializing message : %s", utf8ToWide(e.what()));
    }
    io::SerializedMessage frame;
    if (serialized) {
        // The flip makes remaining() the number of bytes just written, and so the payload length.
        payload.flip();
        frame = encodeFrame(message.getId(), payload.array(), payload.remaining());
    }
    if (!frame.bytes)
        LOG_DEBUG(L"Message of id %i can't be serialized", static_cast<int>(message.getId()));
    return frame;
}

void RemoteControlProtocolHandler::onConnectionClosed()
{
    LOG_DEBUG(L"Closing RemoteControlProtocolHandler");
    closed_ = true;
    // A frame may drop the last reference to another while being told.
    std::vector<std::shared_ptr<MessageFrame>> frames;
    // Swapping empties frames_ before the first call, so a frame that gets back here finds no list
    // to change under the loop, and each frame is told once.
    frames.swap(frames_);
    for (const std::shared_ptr<MessageFrame>& frame : frames)
        frame->onConnectionClosed();
}

std::shared_ptr<io::InputMessage> RemoteControlProtocolHandler::readMessage()
{
    io::ByteBuffer& buffer = receiveBuffer();
    // Loops because a taken frame need not give a message: unknown identifiers and creators
    // returning null are skipped, and the next frame is tried. An exception from a creator leaves
    // this method with its frame already consumed.
    while (!closed_) {
        Frame frame;
        uint32_t announcedLength = 0;
        switch (takeFrame(buffer, frame, announcedLength)) {
        case FrameStatus::INCOMPLETE:
            return nullptr;
        case FrameStatus::OVERSIZED:
            refuseOversizedFrame(announcedLength);
            return nullptr;
        case FrameStatus::COMPLETE:
            break;
        }
        const InputMessageFactory& factory = messages_;
        if (!factory.knows(frame.id)) {
            LOG_ERROR(L"RemoteControl : Message received with Unknown ID : %i", static_cast<int>(frame.id));
            continue;
        }
        if (std::shared_ptr<io::InputMessage> message =
                factory.create(frame.id, frame.payload.data(), static_cast<uint32_t>(frame.payload.size())))
            return message;
    }
    // Reached only once closed_ is set; bytes still waiting are discarded undecoded.
    buffer.clear();
    return nullptr;
}

void RemoteControlProtocolHandler::refuseOversizedFrame(uint32_t announcedLength)
{
    LOG_ERROR(L"RemoteControl : frame of %u bytes announced, more than the limit of %u : closing the connection",
              announcedLength, kMaximumPayloadLength);
    // Set before closing, so that readMessage decodes nothing more even if the connection object
    // is already gone and there is nothing to close.
    closed_ = true;
    if (io::TcpConnection::Pointer connection = connection_.lock())
        connection->close(false);
}

void RemoteControlProtocolHandler::handleMessage(const std::shared_ptr<io::InputMessage>& message)
{
    if (!message) {
        LOG_ERROR(L"Unable to handle NULL msg");
        return;
    }
    // Kept alive here: a frame may close the connection, which drops them.
    const std::vector<std::shared_ptr<MessageFrame>> frames = frames_;
    // The order in frames_ is the priority: a frame that returns true hides the message from those
    // after it.
    for (const std::shared_ptr<MessageFrame>& frame : frames) {
        if (frame->process(*message))
            return;
    }
    LOG_WARN(L"Message ID %id not handled : %s", static_cast<int>(message->getId()), message->toString());
}

bool RemoteControlProtocolHandler::send(const io::OutputMessage& message)
{
    // The locked pointer keeps the connection alive through the call. True means the message was
    // handed to an open connection, not that it arrived or could be serialized.
    io::TcpConnection::Pointer connection = connection_.lock();
    if (!connection || connection->isClosed())
        return false;
    connection->send(message);
    return true;
}

} // namespace Vantor::RemoteControl
