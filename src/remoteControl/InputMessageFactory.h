#pragma once

#include "io/ProtocolMessage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace Vantor::RemoteControl {

// Decodes the payload of each input message of the remote-control protocol,
// by identifier. The protocol itself knows no message: the game's layer
// fills a factory with its own and hands it to each connection's handler.
class InputMessageFactory {
public:
    // (identifier, payload, payload length) -> the message, or nothing.
    using Creator = std::function<std::shared_ptr<io::InputMessage>(uint16_t, const uint8_t*, uint32_t)>;

    void add(uint16_t id, Creator creator) { creators_[id] = std::move(creator); }
    bool knows(uint16_t id) const { return creators_.count(id) > 0; }
    // Nothing for an unknown identifier. A payload too short for the
    // message's fields throws a BufferException.
    std::shared_ptr<io::InputMessage> create(uint16_t id, const uint8_t* payload, uint32_t length) const;

private:
    std::map<uint16_t, Creator> creators_;
};

} // namespace Vantor::RemoteControl
