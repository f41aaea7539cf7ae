/*
 * Follows a ByteBuffer through its position, limit and capacity: a put advances the position, at
 * most to the limit, flip() makes the written bytes readable, and compact(), resumeWriting() or
 * clear() open the buffer for writing again. The tests run through both byte orders, growth,
 * arrays used in place or copied, and operations that do not fit. Failures are checked for their
 * exact message or counts and for the position they leave behind.
 */
#include "io/ByteBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Vantor::io;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes written(const ByteBuffer& buffer)
{
    // Counts from the start of the array to the position, so it has to be called before flip(),
    // which sets the position back to 0.
    return Bytes(buffer.array(), buffer.array() + buffer.position());
}

// The message of the exception of type E that the operation throws; fails
// the test when it throws nothing or something else.
template <class E>
std::string messageOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const E& e) {
        return e.what();
    } catch (...) {
        // ADD_FAILURE() notes the failure and goes on, whereas FAIL() would return without a value
        // and not compile in this function.
        ADD_FAILURE() << "another exception type";
        return {};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

struct OrderCase {
    const char* name;
    int32_t order;
    Bytes uint16Bytes;
    Bytes uint24Bytes;
    Bytes uint32Bytes;
    Bytes floatBytes;
};

// The values behind the bytes are 0x0102, 0x010203, 0x01020304 and 1.5f, whose IEEE pattern is
// 0x3FC00000: exponent 127 and the top mantissa bit set.
const OrderCase kOrders[] = {
    {"big-endian", ORDER_BIG_ENDIAN, {0x01, 0x02}, {0x01, 0x02, 0x03}, {0x01, 0x02, 0x03, 0x04}, {0x3F, 0xC0, 0x00, 0x00}},
    {"little-endian", ORDER_LITTLE_ENDIAN, {0x02, 0x01}, {0x03, 0x02, 0x01}, {0x04, 0x03, 0x02, 0x01}, {0x00, 0x00, 0xC0, 0x3F}},
};

} // namespace

TEST(ByteBuffer, NativeOrderIsThisHostsOrder)
{
    const uint16_t probe = 1;
    const bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    EXPECT_EQ(ByteBuffer::nativeByteOrder(), little ? ORDER_LITTLE_ENDIAN : ORDER_BIG_ENDIAN);
}

TEST(ByteBuffer, WritesAndReadsEveryWidthInBothOrders)
{
    for (const OrderCase& c : kOrders) {
        SCOPED_TRACE(c.name);
        ByteBuffer buffer(c.order, 0, true);
        buffer.putUInt8(0xAB);
        buffer.putUInt16(0x0102);
        buffer.putUInt24(0xFF010203); // the high byte is not written
        buffer.putUInt32(0x01020304);
        buffer.putFloat(1.5f);

        Bytes expected{0xAB};
        for (const Bytes* part : {&c.uint16Bytes, &c.uint24Bytes, &c.uint32Bytes, &c.floatBytes})
            expected.insert(expected.end(), part->begin(), part->end());
        EXPECT_EQ(written(buffer), expected);

        buffer.flip();
        EXPECT_EQ(buffer.getUInt8(), 0xAB);
        EXPECT_EQ(buffer.getUInt16(), 0x0102);
        EXPECT_EQ(buffer.getUInt24(), 0x010203u);
        EXPECT_EQ(buffer.getUInt32(), 0x01020304u);
        EXPECT_EQ(buffer.getUInt32(), 0x3FC00000u); // 1.5f
        EXPECT_FALSE(buffer.hasRemaining());
    }
}

TEST(ByteBuffer, StringsCarryTheirByteCount)
{
    ByteBuffer buffer(ORDER_BIG_ENDIAN, 8, true);
    buffer.putUTF("");
    // Three characters but five UTF-8 bytes, and the length field counts bytes. With its two
    // length fields the content takes 9 bytes and outgrows the capacity of 8.
    buffer.putUTF("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(written(buffer), (Bytes{0x00, 0x00, 0x00, 0x05, 0xC3, 0xA9, 't', 0xC3, 0xA9}));

    buffer.flip();
    EXPECT_EQ(buffer.getUTF(), "");
    EXPECT_EQ(buffer.getUTF(), "\xC3\xA9t\xC3\xA9");
}

TEST(ByteBuffer, StringLongerThanItsLengthFieldIsRefusedAndNothingWritten)
{
    ByteBuffer buffer(ORDER_BIG_ENDIAN, 16, true);
    buffer.putUInt8(7);
    const std::string text(65536, 'x');
    EXPECT_EQ(messageOf<BufferStringFormatException>([&] { buffer.putUTF(text); }),
              "BufferStringFormatException :  String (length=65536) cannot be writen. 15 bytes available");
    // The refusal comes before the length is written and before the buffer grows, so one byte
    // stays written and 15 stay free.
    EXPECT_EQ(buffer.position(), 1u);
    EXPECT_EQ(buffer.capacity(), 16u);

    buffer.putUTF(std::string(65535, 'y')); // the largest that fits the field
    EXPECT_EQ(buffer.position(), 1u + 2 + 65535);
}

TEST(ByteBuffer, AutoExpansionTakesTheLargerOfTwentyPercentAndTheNeed)
{
    struct Case {
        uint32_t capacity;
        uint32_t firstWrite;
        uint32_t secondWrite;
        uint32_t grownCapacity;
    };
    // The need is counted from the capacity and not from the position: the first case writes 17
    // bytes at position 0 and expects 16 + 17 = 33.
    const Case cases[] = {
        {16, 17, 0, 33},     // 16 + 17 beats 19
        {100, 100, 1, 120},  // 120 beats 101
        {0, 5, 0, 5},        // nothing to multiply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        ByteBuffer buffer(ORDER_BIG_ENDIAN, c.capacity, true);
        const Bytes first(c.firstWrite, 0x11);
        const Bytes second(c.secondWrite, 0x22);
        buffer.putBytes(first.data(), 0, c.firstWrite);
        // Empty in the first and third case; a write of 0 bytes must neither move the position nor
        // grow the buffer.
        buffer.putBytes(second.data(), 0, c.secondWrite);
        EXPECT_EQ(buffer.capacity(), c.grownCapacity);
        EXPECT_EQ(buffer.limit(), c.grownCapacity);
        EXPECT_EQ(buffer.position(), c.firstWrite + c.secondWrite);
    }
}

TEST(ByteBuffer, CompactKeepsOnlyTheUnreadBytesAndAcceptsMore)
{
    ByteBuffer buffer(ORDER_BIG_ENDIAN, 6, false);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    buffer.putBytes(bytes, 0, 5);
    EXPECT_EQ(buffer.flip(), 5u);
    EXPECT_EQ(buffer.getUInt16(), 0x0102);

    // Moves the unread 3, 4, 5 to the front and goes back to writing behind them: position 3,
    // limit 6, which leaves room for exactly three more bytes.
    buffer.compact();
    EXPECT_EQ(buffer.position(), 3u);
    EXPECT_EQ(buffer.limit(), 6u);
    buffer.putUInt24(0x060708);
    EXPECT_EQ(written(buffer), (Bytes{3, 4, 5, 6, 7, 8}));
}

TEST(ByteBuffer, ResumeWritingAppendsAfterAFlip)
{
    ByteBuffer buffer(ORDER_BIG_ENDIAN, 4, false);
    buffer.putUInt8(1);
    buffer.flip();
    // After flip() the position is 0 and the limit 1; the old limit becomes the position again and
    // the limit returns to the capacity.
    buffer.resumeWriting();
    EXPECT_EQ(buffer.position(), 1u);
    EXPECT_EQ(buffer.limit(), 4u);
    buffer.putUInt8(2);
    EXPECT_EQ(written(buffer), (Bytes{1, 2}));

    buffer.clear();
    EXPECT_EQ(buffer.position(), 0u);
    EXPECT_EQ(buffer.limit(), 4u);
}

TEST(ByteBuffer, ReserveRaisesTheLimitByTheGrowthOnly)
{
    ByteBuffer buffer(ORDER_BIG_ENDIAN, 4, false);
    buffer.putUInt16(0x0102);
    buffer.flip(); // limit 2 of 4
    // The capacity grows by 6, from 4 to 10, and the limit by the same 6, from 2 to 8.
    buffer.reserve(10);
    EXPECT_EQ(buffer.capacity(), 10u);
    EXPECT_EQ(buffer.limit(), 8u);
    EXPECT_EQ(buffer.getUInt16(), 0x0102);

    buffer.reserve(3); // smaller: nothing happens
    buffer.reserve(0);
    EXPECT_EQ(buffer.capacity(), 10u);
    EXPECT_EQ(buffer.limit(), 8u);
}

TEST(ByteBuffer, WrappedArrayIsUsedInPlaceAndNeverGrows)
{
    uint8_t storage[4] = {0, 0, 0, 0};
    // The last argument chooses between using storage itself, as here, and copying it, as in the
    // next test. An array used in place cannot be replaced by a larger one, so the buffer does not
    // expand even on reserve().
    ByteBuffer buffer(ORDER_BIG_ENDIAN, storage, sizeof storage, true);
    EXPECT_FALSE(buffer.isAutoExpand());
    buffer.putUInt24(0x0A0B0C);
    EXPECT_EQ(storage[0], 0x0A);
    EXPECT_EQ(storage[2], 0x0C);

    EXPECT_EQ(messageOf<BufferOverflowException>([&] { buffer.putUInt16(1); }),
              "BufferOverflowException :  Not enough space to write bytes. 2 bytes to write, 1 available");
    EXPECT_EQ(buffer.position(), 3u);

    buffer.reserve(100);
    EXPECT_EQ(buffer.capacity(), 4u);
    EXPECT_EQ(buffer.array(), storage);
}

TEST(ByteBuffer, CopiedArrayBelongsToTheBuffer)
{
    uint8_t storage[3] = {1, 2, 3};
    ByteBuffer buffer(ORDER_LITTLE_ENDIAN, storage, sizeof storage, false);
    storage[0] = 9;
    EXPECT_NE(buffer.array(), storage);
    // Readable at once, without flip(): the position starts at 0 and the limit at the array's
    // length.
    EXPECT_EQ(buffer.getUInt8(), 1);
    EXPECT_EQ(buffer.getUInt16(), 0x0302);
    EXPECT_THROW(buffer.putUInt8(0), BufferOverflowException); // fixed: the limit is reached
}

TEST(ByteBuffer, ShortReadsThrowAndKeepThePosition)
{
    struct Case {
        const char* name;
        std::function<void(ByteBuffer&)> read;
        int needed;
    };
    const Case cases[] = {
        {"uint8", [](ByteBuffer& b) { b.getUInt8(); }, 1},
        {"uint16", [](ByteBuffer& b) { b.getUInt16(); }, 2},
        {"uint24", [](ByteBuffer& b) { b.getUInt24(); }, 3},
        {"uint32", [](ByteBuffer& b) { b.getUInt32(); }, 4},
        {"bytes", [](ByteBuffer& b) { uint8_t d[9]; b.getBytes(d, 9); }, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer buffer(ORDER_BIG_ENDIAN, 1, false);
        buffer.putUInt8(0);
        buffer.flip();
        buffer.getUInt8(); // nothing left
        EXPECT_EQ(messageOf<BufferUnderflowException>([&] { c.read(buffer); }),
                  "BufferUnderflowException :  Not enough bytes available for read operation. " +
                      std::to_string(c.needed) + " needed, 0 available");
        EXPECT_EQ(buffer.position(), 1u);
    }
}

TEST(ByteBuffer, ExceptionsCarryTheirCounts)
{
    ByteBuffer buffer(ORDER_BIG_ENDIAN, 3, false);
    try {
        buffer.putUTF("ab"); // 4 bytes into 3
        FAIL() << "nothing thrown";
    } catch (const BufferException& e) {
        // Two bytes of length and two of text are checked together, so nothing is written, not
        // even the length.
        EXPECT_EQ(e.needed(), 4);
        EXPECT_EQ(e.available(), 3);
    }
    EXPECT_EQ(buffer.position(), 0u);
}

TEST(ByteBuffer, StringWhoseTextIsCutShortThrowsAfterItsLength)
{
    uint8_t bytes[] = {0x00, 0x05, 'a', 'b'};
    ByteBuffer buffer(ORDER_BIG_ENDIAN, bytes, sizeof bytes, true);
    EXPECT_EQ(messageOf<BufferUnderflowException>([&] { buffer.getUTF(); }),
              "BufferUnderflowException :  Not enough bytes available for read operation. 5 needed, 2 available");
    // The length has been consumed when the text turns out too short: the position is 2 and not 0.
    EXPECT_EQ(buffer.position(), 2u);
}

TEST(ByteBuffer, PutAppendsTheOtherBuffersUnreadBytes)
{
    ByteBuffer source(ORDER_BIG_ENDIAN, 8, false);
    source.putUInt32(0x01020304);
    source.flip();
    source.getUInt8();

    ByteBuffer target(ORDER_BIG_ENDIAN, 1, true);
    target.putUInt8(0xFF);
    target.put(source);
    EXPECT_EQ(written(target), (Bytes{0xFF, 2, 3, 4}));
    EXPECT_EQ(source.position(), source.limit());

    ByteBuffer full(ORDER_BIG_ENDIAN, 2, false);
    // Position 0 and limit 8 again: the old content counts as unread. Eight bytes do not fit into
    // two, and neither buffer moves.
    source.clear(); // 8 unread bytes
    EXPECT_THROW(full.put(source), BufferOverflowException);
    EXPECT_EQ(source.position(), 0u);
    EXPECT_EQ(full.position(), 0u);
}
