/*
 * Writes and reads the frames of the protocol. Encoding picks the shortest length field and puts
 * its size into the low two bits of the header; decoding reads those bits back to learn how many
 * length bytes follow. Decoding works on a buffer that fills piecemeal, so it either takes a whole
 * frame or rewinds and tries again on the next call.
 */
#include "remoteControl/RemoteControlFrame.h"

namespace Vantor::RemoteControl {

namespace {

constexpr uint32_t kHeaderSize = 2;

uint32_t readLength(io::ByteBuffer& buffer, uint8_t lengthSize)
{
    switch (lengthSize) {
    case 1:
        return buffer.getUInt8();
    case 2:
        return buffer.getUInt16();
    case 3:
        return buffer.getUInt24();
    default:
        return 0;
    }
}

void writeLength(io::ByteBuffer& buffer, uint8_t lengthSize, uint32_t length)
{
    switch (lengthSize) {
    case 1:
        buffer.putUInt8(static_cast<uint8_t>(length));
        break;
    case 2:
        buffer.putUInt16(static_cast<uint16_t>(length));
        break;
    case 3:
        buffer.putUInt24(length);
        break;
    default:
        break;
    }
}

} // namespace

// 255 bytes need 1, 256 need 2, 65535 still 2 and 65536 need 3. Anything larger also gives 3, so
// encodeFrame checks the upper limit before asking.
uint8_t lengthSizeFor(uint32_t payloadLength)
{
    if (payloadLength == 0)
        return 0;
    if (payloadLength < 256)
        return 1;
    if (payloadLength <= 0xFFFF)
        return 2;
    return 3;
}

io::SerializedMessage encodeFrame(uint16_t id, const uint8_t* payload, uint32_t payloadLength)
{
    if (payloadLength > kLargestEncodablePayload)
        return {};
    const uint8_t lengthSize = lengthSizeFor(payloadLength);
    const uint32_t total = kHeaderSize + lengthSize + payloadLength;

    io::SerializedMessage out;
    out.bytes.reset(new uint8_t[total]);
    out.length = total;
    io::ByteBuffer frame(io::ORDER_BIG_ENDIAN, out.bytes.get(), total, true);
    // Identifier 5 with 300 payload bytes: L is 2, the header (5 << 2) | 2 = 22, the length field
    // 300, and the total 2 + 2 + 300 = 304. Identifiers must stay below 0x4000, as the shift
    // leaves them 14 bits.
    frame.putUInt16(static_cast<uint16_t>((id << 2) | lengthSize));
    writeLength(frame, lengthSize, payloadLength);
    if (payloadLength > 0)
        frame.putBytes(payload, 0, payloadLength);
    return out;
}

FrameStatus takeFrame(io::ByteBuffer& buffer, Frame& frame, uint32_t& announcedLength)
{
    buffer.flip();
    if (buffer.remaining() >= kHeaderSize) {
        const uint16_t header = buffer.getUInt16();
        const uint8_t lengthSize = header & 3;
        if (buffer.remaining() >= lengthSize) {
            announcedLength = readLength(buffer, lengthSize);
            // Checked before waiting for the payload, so an excessive announcement is refused as
            // soon as its length field is in.
            if (announcedLength > kMaximumPayloadLength) {
                // Nothing after it can be framed again: the bytes are dropped.
                buffer.clear();
                return FrameStatus::OVERSIZED;
            }
            if (buffer.remaining() >= announcedLength) {
                frame.id = static_cast<uint16_t>(header >> 2);
                frame.payload.resize(announcedLength);
                if (announcedLength > 0)
                    buffer.getBytes(frame.payload.data(), announcedLength);
                buffer.compact();
                return FrameStatus::COMPLETE;
            }
        }
    }
    // The header and length may have been read already; going back to writing keeps them in the
    // buffer, to be read again once more bytes are there.
    buffer.resumeWriting();
    return FrameStatus::INCOMPLETE;
}

} // namespace Vantor::RemoteControl
