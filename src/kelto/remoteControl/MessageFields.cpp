/*
 * Turns message fields into bytes and back. Overload resolution picks the encoding from the
 * field's type, and the larger types build on the smaller ones: a list is a count and its records,
 * a record is a name and a state byte. The position lives in the buffer, so fields must be read in
 * the order in which they were written.
 */
#include "kelto/remoteControl/MessageFields.h"

#include "io/BufferException.h"

#include <cstring>
#include <limits>

namespace Vantor::KeltoRemoteControl {

namespace {

// A record holds at least its name's length and its state.
constexpr uint32_t kSmallestRecord = 3;

} // namespace

void putField(io::ByteBuffer& buffer, uint8_t value)
{
    buffer.putUInt8(value);
}

void putField(io::ByteBuffer& buffer, uint16_t value)
{
    buffer.putUInt16(value);
}

void putField(io::ByteBuffer& buffer, float value)
{
    buffer.putFloat(value);
}

void putField(io::ByteBuffer& buffer, const std::string& value)
{
    buffer.putUTF(value);
}

void putField(io::ByteBuffer& buffer, const PartInformation& value)
{
    buffer.putUTF(value.name);
    buffer.putUInt8(value.state);
}

void putField(io::ByteBuffer& buffer, const std::vector<PartInformation>& value)
{
    // Tested before anything is written. The cast below would turn 65536 into 0, and a reader
    // would take the records for the next fields.
    if (value.size() > std::numeric_limits<uint16_t>::max())
        throw io::BufferStringFormatException(value.size(), buffer.remaining());
    buffer.putUInt16(static_cast<uint16_t>(value.size()));
    for (const PartInformation& part : value)
        putField(buffer, part);
}

void getField(io::ByteBuffer& buffer, uint8_t& value)
{
    value = buffer.getUInt8();
}

void getField(io::ByteBuffer& buffer, uint16_t& value)
{
    value = buffer.getUInt16();
}

void getField(io::ByteBuffer& buffer, float& value)
{
    // The four bytes of an IEEE-754 single, ordered like a 32-bit integer.
    const uint32_t bits = buffer.getUInt32();
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
}

void getField(io::ByteBuffer& buffer, std::string& value)
{
    value = buffer.getUTF();
}

void getField(io::ByteBuffer& buffer, PartInformation& value)
{
    value.name = buffer.getUTF();
    value.state = buffer.getUInt8();
}

void getField(io::ByteBuffer& buffer, std::vector<PartInformation>& value)
{
    // With 10 bytes left, a count of 3 passes (9 bytes) and 4 is refused (12).
    const uint16_t count = buffer.getUInt16();
    // A count the payload cannot hold is refused before anything is reserved.
    if (static_cast<uint64_t>(count) * kSmallestRecord > buffer.remaining())
        throw io::BufferUnderflowException(count * kSmallestRecord, buffer.remaining());
    // Until here the caller's list is untouched. If a record fails below, it holds the records
    // read before.
    value.clear();
    value.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        PartInformation part;
        getField(buffer, part);
        value.push_back(std::move(part));
    }
}

} // namespace Vantor::KeltoRemoteControl
