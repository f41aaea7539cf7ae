#pragma once

#include "io/ByteBuffer.h"
#include "io/ProtocolMessage.h"

#include <cstdint>
#include <memory>

namespace Vantor::io {

// A serialised frame ready for the socket; empty bytes mean it failed.
struct SerializedMessage {
    std::shared_ptr<uint8_t[]> bytes;
    uint32_t length = 0;
};

// Turns the bytes of one connection into messages and messages into bytes.
// The connection feeds it through onData() on the connection's own thread.
class ProtocolHandler {
public:
    virtual ~ProtocolHandler() = default;
    ProtocolHandler(const ProtocolHandler&) = delete;
    ProtocolHandler& operator=(const ProtocolHandler&) = delete;

    virtual SerializedMessage serialize(const OutputMessage& message) = 0;
    virtual void onConnectionClosed() = 0;
    // Called with the receive buffer in writing state; returns nothing while
    // the buffer holds no complete message.
    virtual std::shared_ptr<InputMessage> readMessage() = 0;
    virtual void handleMessage(const std::shared_ptr<InputMessage>& message) = 0;

    void onData(const uint8_t* bytes, uint32_t length)
    {
        if (length > 0)
            receiveBuffer_->putBytes(bytes, 0, length);
        while (std::shared_ptr<InputMessage> message = readMessage())
            handleMessage(message);
    }

    // Bytes received but not yet taken by readMessage(): what an incomplete
    // message is costing us.
    uint32_t bufferedBytes() const { return receiveBuffer_->position(); }

protected:
    ProtocolHandler(int32_t byteOrder, uint32_t initialCapacity)
        : receiveBuffer_(std::make_unique<ByteBuffer>(byteOrder, initialCapacity, true))
    {
    }

    ByteBuffer& receiveBuffer() { return *receiveBuffer_; }

private:
    std::unique_ptr<ByteBuffer> receiveBuffer_;
};

} // namespace Vantor::io
