#pragma once

#include "io/ProtocolMessage.h"

namespace Vantor::RemoteControl {

// Receives the messages of one remote-control connection, on the server's
// thread. A connection asks its frames in turn; the first that handles a
// message ends the walk.
class MessageFrame {
public:
    virtual ~MessageFrame() = default;
    // The connection is gone: nothing may be sent any more.
    virtual void onConnectionClosed() = 0;
    // True when the message was handled here.
    virtual bool process(const io::InputMessage& message) = 0;
};

} // namespace Vantor::RemoteControl
