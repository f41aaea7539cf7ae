#pragma once

#include "io/ProtocolHandler.h"
#include "io/TcpConnection.h"
#include "remoteControl/InputMessageFactory.h"
#include "remoteControl/MessageFrame.h"

#include <memory>
#include <vector>

namespace Vantor::RemoteControl {

class Server;

// The remote-control protocol on one connection: frames in, messages to the
// connection's message frames, messages out as frames. Lives on the server's
// thread, as long as its connection (which owns it) is open.
class RemoteControlProtocolHandler : public io::ProtocolHandler {
public:
    // messages: what the connection's frames are decoded to; it outlives
    // every handler (the game's factory lives as long as the program).
    RemoteControlProtocolHandler(const io::TcpConnection::Pointer& connection, Server* server,
                                 const InputMessageFactory& messages);
    ~RemoteControlProtocolHandler() override = default;

    void addFrame(std::shared_ptr<MessageFrame> frame) { frames_.push_back(std::move(frame)); }

    io::SerializedMessage serialize(const io::OutputMessage& message) override;
    void onConnectionClosed() override;
    // Frames of unknown messages are dropped on the way; a frame announcing
    // more than the protocol ever sends closes the connection.
    std::shared_ptr<io::InputMessage> readMessage() override;
    void handleMessage(const std::shared_ptr<io::InputMessage>& message) override;

    // Sends on the connection; false, sending nothing, once it is closed.
    bool send(const io::OutputMessage& message);
    Server* server() const { return server_; }

private:
    void refuseOversizedFrame(uint32_t announcedLength);

    // Weak: the connection owns this handler.
    std::weak_ptr<io::TcpConnection> connection_;
    Server* server_;
    const InputMessageFactory& messages_;
    std::vector<std::shared_ptr<MessageFrame>> frames_;
    bool closed_ = false;
};

} // namespace Vantor::RemoteControl
