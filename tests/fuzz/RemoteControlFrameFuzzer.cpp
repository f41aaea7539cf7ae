// Any bytes as a remote-control stream, cut into segments of varying size:
// framing must never crash or hold more than it was given, every frame it
// takes out must announce no more than the limit, and every message that
// decodes must encode back to a payload that decodes the same way.
#include "FuzzSupport.h"

#include "io/BufferException.h"
#include "kelto/remoteControl/KeltoInputMessages.h"
#include "kelto/remoteControl/generated/RemoteControlMessages.h"
#include "remoteControl/InputMessageFactory.h"
#include "remoteControl/RemoteControlFrame.h"

#include <cstdlib>
#include <vector>

using namespace Vantor;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> payloadOf(const io::ProtocolMessage& message)
{
    io::ByteBuffer buffer(io::ORDER_BIG_ENDIAN, 16, true);
    check(KeltoRemoteControl::writeMessagePayload(message, buffer));
    buffer.flip();
    return std::vector<uint8_t>(buffer.array(), buffer.array() + buffer.remaining());
}

void decode(const RemoteControl::Frame& frame)
{
    const uint32_t length = static_cast<uint32_t>(frame.payload.size());
    try {
        KeltoRemoteControl::inputMessages().create(frame.id, frame.payload.data(), length);
    } catch (const io::BufferException&) {
    }
    std::shared_ptr<io::ProtocolMessage> message;
    try {
        message = KeltoRemoteControl::decodeMessage(frame.id, frame.payload.data(), length);
    } catch (const io::BufferException&) {
        return;
    }
    if (!message)
        return;
    const std::vector<uint8_t> again = payloadOf(*message);
    check(again.size() <= length);
    auto reread = KeltoRemoteControl::decodeMessage(frame.id, again.data(), static_cast<uint32_t>(again.size()));
    check(reread && payloadOf(*reread) == again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (fuzz::quietLogging(), true);
    (void)ready;
    if (size == 0)
        return 0;

    // The first byte chooses the segment size.
    const size_t segment = 1 + data[0] % 64;
    io::ByteBuffer buffer(io::ORDER_BIG_ENDIAN, 16, true);
    size_t fed = 0;
    for (size_t at = 1; at < size; at += segment) {
        const size_t n = std::min(segment, size - at);
        buffer.putBytes(data + at, 0, static_cast<uint32_t>(n));
        fed += n;
        for (;;) {
            RemoteControl::Frame frame;
            uint32_t announced = 0;
            const RemoteControl::FrameStatus status = RemoteControl::takeFrame(buffer, frame, announced);
            check(buffer.position() <= fed);
            if (status == RemoteControl::FrameStatus::OVERSIZED) {
                check(announced > RemoteControl::kMaximumPayloadLength && buffer.position() == 0);
                return 0;
            }
            if (status == RemoteControl::FrameStatus::INCOMPLETE)
                break;
            check(frame.payload.size() == announced && announced <= RemoteControl::kMaximumPayloadLength);
            decode(frame);
        }
    }
    return 0;
}
