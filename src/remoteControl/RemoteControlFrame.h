#pragma once

#include "io/ByteBuffer.h"
#include "io/ProtocolHandler.h"

#include <cstdint>
#include <vector>

namespace Vantor::RemoteControl {

// The frame of every remote-control message, in both directions, all numbers
// big-endian: a 16-bit header (bits 15-2 the message identifier, bits 1-0 the
// size L of the length field), L bytes of payload length, then the payload.

// The most payload a frame we read may announce. The protocol's messages are
// a few bytes to a few kilobytes; a peer announcing more is not one of ours.
constexpr uint32_t kMaximumPayloadLength = 1024 * 1024;
// What a 3-byte length field can tell.
constexpr uint32_t kLargestEncodablePayload = 0xFFFFFF;

// L for a payload of that many bytes: 0 for none, else the fewest bytes.
uint8_t lengthSizeFor(uint32_t payloadLength);

// The whole frame; empty when the payload is too large for the length field.
io::SerializedMessage encodeFrame(uint16_t id, const uint8_t* payload, uint32_t payloadLength);

struct Frame {
    uint16_t id = 0;
    std::vector<uint8_t> payload;
};

enum class FrameStatus {
    INCOMPLETE, // nothing consumed: more bytes are needed
    COMPLETE,   // the frame was taken out of the buffer
    OVERSIZED,  // the frame announces more than kMaximumPayloadLength; the buffer
                // is emptied, as nothing after it can be framed
};

// Takes the first frame out of a buffer in writing state (bytes appended at
// its position) and leaves it in writing state with the rest at the front.
// announcedLength receives the payload length once the header is complete.
FrameStatus takeFrame(io::ByteBuffer& buffer, Frame& frame, uint32_t& announcedLength);

} // namespace Vantor::RemoteControl
