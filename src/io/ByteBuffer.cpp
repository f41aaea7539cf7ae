/*
 * Reads and writes numbers, strings and raw bytes in one array, moving a single position forward.
 * Each write passes through writeRaw, which gets its space from ensureRoom, and each read first
 * calls requireReadable, so the bounds checks live in those two helpers. Multi-byte numbers are
 * reversed on the way when the buffer's order differs from the host's. The same position serves
 * both directions, so a caller that has written must flip before reading its bytes back.
 */
#include "io/ByteBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Vantor::io {

namespace {

int32_t detectNativeOrder()
{
    // Read as one 16-bit number, these bytes give 1 on a little-endian host and 256 on a
    // big-endian one.
    const uint8_t bytes[2] = {1, 0};
    uint16_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value == 1 ? ORDER_LITTLE_ENDIAN : ORDER_BIG_ENDIAN;
}

} // namespace

int32_t ByteBuffer::nativeByteOrder()
{
    // Local, so that buffers made while other files are still being
    // initialised see the answer too.
    static const int32_t order = detectNativeOrder();
    return order;
}

ByteBuffer::ByteBuffer(int32_t byteOrder, uint8_t* bytes, uint32_t size, bool wrap)
    : data_(wrap ? bytes : new uint8_t[size]), wrapped_(wrap), byteOrder_(byteOrder), limit_(size), position_(0),
      capacity_(size), autoExpand_(false)
{
    // The size test keeps a null source for an empty buffer away from memcpy.
    if (!wrap && size > 0)
        std::memcpy(data_, bytes, size);
}

ByteBuffer::ByteBuffer(int32_t byteOrder, uint32_t capacity, bool autoExpand)
    : data_(new uint8_t[capacity]()), wrapped_(false), byteOrder_(byteOrder), limit_(capacity), position_(0),
      capacity_(capacity), autoExpand_(autoExpand)
{
}

ByteBuffer::~ByteBuffer()
{
    if (!wrapped_)
        delete[] data_;
}

uint32_t ByteBuffer::flip()
{
    // The limit drops to the end of what was written, so reads stop there instead of running into
    // unused bytes.
    const uint32_t old = position_;
    limit_ = position_;
    position_ = 0;
    return old;
}

void ByteBuffer::resumeWriting()
{
    position_ = limit_;
    limit_ = capacity_;
}

void ByteBuffer::clear()
{
    position_ = 0;
    limit_ = capacity_;
}

void ByteBuffer::compact()
{
    // Taken before the position and limit change. With position 3, limit 10 and capacity 16, seven
    // bytes move to the front, the position becomes 7 and the limit 16. The two ranges can
    // overlap, hence memmove.
    const uint32_t unread = remaining();
    if (unread > 0 && position_ > 0)
        std::memmove(data_, data_ + position_, unread);
    position_ = unread;
    limit_ = capacity_;
}

void ByteBuffer::reserve(uint32_t n)
{
    // Never shrinks, and leaves a wrapped array alone without an error, since it belongs to the
    // caller.
    if (wrapped_ || n == 0 || capacity_ >= n)
        return;
    auto* grown = new uint8_t[n]();
    if (capacity_ > 0)
        std::memcpy(grown, data_, capacity_);
    delete[] data_;
    data_ = grown;
    // Needs the old capacity, so it comes before the next line. The unused space between position
    // and limit grows by exactly the added bytes.
    limit_ += n - capacity_;
    capacity_ = n;
}

void ByteBuffer::requireReadable(uint32_t n) const
{
    if (remaining() < n)
        throw BufferUnderflowException(n, remaining());
}

void ByteBuffer::ensureRoom(uint32_t n)
{
    // Room is measured up to the limit, not the capacity, so a flipped buffer can be full with
    // free bytes behind its limit.
    if (remaining() >= n)
        return;
    if (!autoExpand_)
        throw BufferOverflowException(n, remaining());
    // Growing by a fifth spares a reallocation for each small write, and the exact need wins for
    // large ones: from capacity 100, 4 more bytes give 120 and 50 more give 150. The 64-bit sums
    // cannot wrap before the range check.
    const uint64_t byFactor = static_cast<uint64_t>(capacity_ * 1.2);
    const uint64_t byNeed = static_cast<uint64_t>(capacity_) + n;
    const uint64_t wanted = std::max(byFactor, byNeed);
    if (wanted > std::numeric_limits<uint32_t>::max())
        throw BufferOverflowException(n, remaining());
    reserve(static_cast<uint32_t>(wanted));
    // Growth raises the limit by at least n, so this fires only if reserve declined to grow.
    if (remaining() < n)
        throw BufferOverflowException(n, remaining());
}

void ByteBuffer::readOrdered(uint8_t* valueBytes, uint32_t n)
{
    requireReadable(n);
    std::memcpy(valueBytes, data_ + position_, n);
    if (byteOrder_ != nativeByteOrder())
        std::reverse(valueBytes, valueBytes + n);
    position_ += n;
}

void ByteBuffer::writeOrdered(const uint8_t* valueBytes, uint32_t n)
{
    // Holds eight bytes, so n must not exceed that. The reversal works on this copy because the
    // caller's bytes are const.
    uint8_t ordered[sizeof(uint64_t)];
    std::memcpy(ordered, valueBytes, n);
    if (byteOrder_ != nativeByteOrder())
        std::reverse(ordered, ordered + n);
    writeRaw(ordered, n);
}

void ByteBuffer::writeRaw(const uint8_t* bytes, uint32_t n)
{
    ensureRoom(n);
    if (n > 0)
        std::memmove(data_ + position_, bytes, n);
    position_ += n;
}

template <class T>
T ByteBuffer::getOrdered()
{
    // Goes through a byte array because the position may not be aligned for T.
    uint8_t bytes[sizeof(T)];
    readOrdered(bytes, sizeof bytes);
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <class T>
void ByteBuffer::putOrdered(T value)
{
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    writeOrdered(bytes, sizeof value);
}

uint8_t ByteBuffer::getUInt8()
{
    requireReadable(1);
    return data_[position_++];
}

void ByteBuffer::getBytes(uint8_t* dest, uint32_t n)
{
    requireReadable(n);
    if (n > 0)
        std::memcpy(dest, data_ + position_, n);
    position_ += n;
}

uint16_t ByteBuffer::getUInt16()
{
    return getOrdered<uint16_t>();
}

uint32_t ByteBuffer::getUInt24()
{
    uint8_t bytes[3];
    getBytes(bytes, 3);
    // No three-byte integer type exists for getOrdered, so the value is assembled by hand. The
    // bytes 01 02 03 give 0x010203 in big-endian order and 0x030201 in little-endian order.
    if (byteOrder_ == ORDER_BIG_ENDIAN)
        return (uint32_t(bytes[0]) << 16) | (uint32_t(bytes[1]) << 8) | bytes[2];
    return (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[1]) << 8) | bytes[0];
}

uint32_t ByteBuffer::getUInt32()
{
    return getOrdered<uint32_t>();
}

std::string ByteBuffer::getUTF()
{
    const uint16_t length = getUInt16();
    std::string text(length, '\0');
    getBytes(reinterpret_cast<uint8_t*>(text.data()), length);
    return text;
}

void ByteBuffer::putUInt8(uint8_t value)
{
    writeRaw(&value, 1);
}

void ByteBuffer::putUInt16(uint16_t value)
{
    putOrdered(value);
}

void ByteBuffer::putUInt24(uint32_t value)
{
    // The top byte is dropped: 0x12345678 is written as 34 56 78 in big-endian order.
    const uint8_t high = static_cast<uint8_t>(value >> 16);
    const uint8_t middle = static_cast<uint8_t>(value >> 8);
    const uint8_t low = static_cast<uint8_t>(value);
    const uint8_t big[3] = {high, middle, low};
    const uint8_t little[3] = {low, middle, high};
    writeRaw(byteOrder_ == ORDER_BIG_ENDIAN ? big : little, 3);
}

void ByteBuffer::putUInt32(uint32_t value)
{
    putOrdered(value);
}

void ByteBuffer::putFloat(float value)
{
    static_assert(sizeof(float) == sizeof(uint32_t));
    putOrdered(value);
}

void ByteBuffer::putBytes(const uint8_t* src, uint32_t offset, uint32_t n)
{
    writeRaw(src + offset, n);
}

void ByteBuffer::putUTF(const std::string& text)
{
    // The limit of 65535 counts UTF-8 bytes, not characters, and is tested before anything is
    // written.
    if (text.size() > 0xFFFF)
        throw BufferStringFormatException(text.size(), remaining());
    const auto length = static_cast<uint16_t>(text.size());
    // Room for both parts first, so that a fixed buffer never keeps a
    // length without its text.
    ensureRoom(length + 2u);
    putUInt16(length);
    writeRaw(reinterpret_cast<const uint8_t*>(text.data()), length);
}

void ByteBuffer::put(ByteBuffer& other)
{
    const uint32_t count = other.remaining();
    writeRaw(other.data_ + other.position_, count);
    // Reached only if the write succeeded; when it throws, the other buffer keeps its bytes
    // unread.
    other.position_ = other.limit_;
}

} // namespace Vantor::io
