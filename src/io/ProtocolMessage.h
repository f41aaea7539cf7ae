#pragma once

#include <cstdint>
#include <string>

namespace Vantor::io {

class ByteBuffer;

// A message of the binary protocol that a connection carries: only its
// identifier is common to both directions.
class ProtocolMessage {
public:
    explicit ProtocolMessage(uint16_t id) : id_(id) {}
    virtual ~ProtocolMessage() = default;

    uint16_t getId() const { return id_; }

private:
    uint16_t id_;
};

// What a peer sends us, already decoded.
class InputMessage : public ProtocolMessage {
public:
    using ProtocolMessage::ProtocolMessage;
    ~InputMessage() override = default;
    virtual std::wstring toString() const = 0;
};

// What we send a peer; it writes its own payload fields.
class OutputMessage : public ProtocolMessage {
public:
    using ProtocolMessage::ProtocolMessage;
    ~OutputMessage() override = default;
    virtual bool serialize(ByteBuffer& buffer) const = 0;
    virtual std::wstring toString() const = 0;
};

} // namespace Vantor::io
