#pragma once

#include "io/BufferException.h"

#include <cstdint>
#include <string>

namespace Vantor::io {

enum ByteOrder : int32_t {
    ORDER_LITTLE_ENDIAN = 0,
    ORDER_BIG_ENDIAN = 1,
};

// A byte array with a read/write position, a limit and a capacity, and typed
// reads and writes in a chosen byte order. 0 <= position <= limit <= capacity.
// A failed read or write throws a BufferException and leaves the position
// where it was.
class ByteBuffer {
public:
    // Over a caller's array (wrap: used in place, never freed or grown) or
    // over an owned copy of it; either way fixed in size.
    ByteBuffer(int32_t byteOrder, uint8_t* bytes, uint32_t size, bool wrap);
    // An owned buffer of that capacity, limit at the capacity.
    ByteBuffer(int32_t byteOrder, uint32_t capacity, bool autoExpand);
    ~ByteBuffer();
    // A copy would free the same array twice (or alias a wrapped one).
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // The order of this host, as found by reading back the bytes 1, 0.
    static int32_t nativeByteOrder();

    int32_t byteOrder() const { return byteOrder_; }
    uint32_t position() const { return position_; }
    uint32_t limit() const { return limit_; }
    uint32_t capacity() const { return capacity_; }
    bool isWrapped() const { return wrapped_; }
    bool isAutoExpand() const { return autoExpand_; }
    // The whole array, from offset 0 regardless of the position.
    const uint8_t* array() const { return data_; }

    // limit = position, position = 0; returns the old position.
    uint32_t flip();
    // Undoes a flip(): appends after the bytes already held.
    void resumeWriting();
    void clear();
    // Moves the unread bytes to the front and makes the rest writable.
    void compact();
    uint32_t remaining() const { return limit_ - position_; }
    bool hasRemaining() const { return position_ < limit_; }
    // Grows an owned array to n bytes; the limit moves up by the growth.
    void reserve(uint32_t n);

    uint8_t getUInt8();
    void getBytes(uint8_t* dest, uint32_t n);
    uint16_t getUInt16();
    uint32_t getUInt24();
    uint32_t getUInt32();
    // A 16-bit byte count, then that many bytes of UTF-8, returned as they are.
    std::string getUTF();

    void putUInt8(uint8_t value);
    void putUInt16(uint16_t value);
    // The low three bytes of the value.
    void putUInt24(uint32_t value);
    void putUInt32(uint32_t value);
    void putFloat(float value);
    void putBytes(const uint8_t* src, uint32_t offset, uint32_t n);
    void putUTF(const std::string& text);
    // Appends the unread bytes of the other buffer, which is then read out.
    void put(ByteBuffer& other);

private:
    void requireReadable(uint32_t n) const;
    void ensureRoom(uint32_t n);
    // Copies between the array and native-order value bytes, reversing them
    // when this buffer's order is not the host's.
    void readOrdered(uint8_t* valueBytes, uint32_t n);
    void writeOrdered(const uint8_t* valueBytes, uint32_t n);
    // A number of type T in this buffer's order.
    template <class T>
    T getOrdered();
    template <class T>
    void putOrdered(T value);
    void writeRaw(const uint8_t* bytes, uint32_t n);

    uint8_t* data_;
    bool wrapped_;
    int32_t byteOrder_;
    uint32_t limit_;
    uint32_t position_;
    uint32_t capacity_;
    bool autoExpand_;
};

} // namespace Vantor::io
