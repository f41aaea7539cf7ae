// The remote-control frame and message classes without sockets: the wire
// bytes, every message's round trip and the decoding checks.
#include "remoteControl/RemoteControlFrame.h"

#include "io/BufferException.h"
#include "kelto/remoteControl/KeltoInputMessages.h"
#include "kelto/remoteControl/generated/RemoteControlMessages.h"
#include "remoteControl/InputMessageFactory.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace Vantor;
using namespace Vantor::KeltoRemoteControl;
using namespace Vantor::RemoteControl;
using ::testing::ElementsAre;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes into a vector of its own, so a frame can be compared and sliced after the
// message that held it is gone.
Bytes bytesOf(const io::SerializedMessage& message)
{
    return Bytes(message.bytes.get(), message.bytes.get() + message.length);
}

// Writes the fields into a big-endian payload buffer and lets encodeFrame put the header in front.
// The buffer starts at 16 bytes and has to grow for longer messages, such as the list of three
// parts used further down.
Bytes encode(const io::ProtocolMessage& message)
{
    io::ByteBuffer payload(io::ORDER_BIG_ENDIAN, 16, true);
    EXPECT_TRUE(writeMessagePayload(message, payload));
    // Turns the buffer from writing to reading, so that remaining() counts the bytes just written
    // and not the space still free.
    payload.flip();
    return bytesOf(encodeFrame(message.getId(), payload.array(), payload.remaining()));
}

// Feeds the bytes to a receive buffer and takes every complete frame out.
std::vector<Frame> takeAll(io::ByteBuffer& buffer, const Bytes& bytes)
{
    // The bytes go in behind whatever an earlier call left in the buffer, so a frame cut between
    // two calls is completed by the second.
    buffer.putBytes(bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
    std::vector<Frame> frames;
    Frame frame;
    uint32_t announced = 0;
    // INCOMPLETE and OVERSIZED both end the loop, so a refused frame shows up here as a missing
    // one. The same Frame is filled on each turn, which is why a copy goes into the list.
    while (takeFrame(buffer, frame, announced) == FrameStatus::COMPLETE)
        frames.push_back(frame);
    return frames;
}

// Sends a message through encode, takeAll and decodeMessage, which takes messages of both
// directions, unlike the input factory.
std::shared_ptr<io::ProtocolMessage> roundTrip(const io::ProtocolMessage& message)
{
    io::ByteBuffer buffer(io::ORDER_BIG_ENDIAN, 16, true);
    const std::vector<Frame> frames = takeAll(buffer, encode(message));
    EXPECT_EQ(frames.size(), 1u);
    // EXPECT_EQ does not leave the function, and ASSERT_EQ cannot be used in one that returns a
    // value, so this check keeps frames[0] from being read when there is none.
    if (frames.size() != 1)
        return nullptr;
    EXPECT_EQ(frames[0].id, message.getId());
    return decodeMessage(frames[0].id, frames[0].payload.data(), static_cast<uint32_t>(frames[0].payload.size()));
}

// The reference points into the object the shared_ptr owns. A temporary from roundTrip lives until
// the end of the full expression, so a longer use needs a named pointer. A wrong type makes
// dynamic_cast throw std::bad_cast.
template <class Message>
const Message& as(const std::shared_ptr<io::ProtocolMessage>& message)
{
    EXPECT_TRUE(message);
    EXPECT_EQ(message->getId(), Message::kId);
    return dynamic_cast<const Message&>(*message);
}

TEST(RemoteControlFrameTest, LengthFieldGrowsWithThePayload)
{
    // The cases sit on both sides of each step: 255 is 0xFF and fits one byte, 256 is 0x100 and
    // needs two, 65536 is 0x10000 and needs three. An empty payload has no length field at all.
    const struct {
        uint32_t payload;
        uint8_t lengthSize;
    } cases[] = {{0, 0}, {1, 1}, {200, 1}, {255, 1}, {256, 2}, {65535, 2}, {65536, 3}, {0xFFFFFF, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(lengthSizeFor(c.payload), c.lengthSize) << c.payload;
}

// The expected bytes are written out because a round trip would not notice a mistake that encoding
// and decoding share, such as a swapped byte order. The header is the identifier shifted left by
// two, with the size of the length field in the low two bits.
TEST(RemoteControlFrameTest, FramesAreWrittenByteForByte)
{
    // 1501 << 2 = 0x1774: a request without payload is the header alone.
    EXPECT_THAT(encode(GetPartsList()), ElementsAre(0x17, 0x74));
    // 1506 << 2 | 1 = 0x1789, one length byte, then the UTF field.
    EXPECT_THAT(encode(GetPartInfo("ab")), ElementsAre(0x17, 0x89, 0x04, 0x00, 0x02, 'a', 'b'));
    // 1512 << 2 | 1 = 0x17A1.
    EXPECT_THAT(encode(DownloadSetSpeedRequest(7)), ElementsAre(0x17, 0xA1, 0x01, 0x07));
    // 1508 << 2 | 1 = 0x1791; 100.0f is 0x42C80000.
    EXPECT_THAT(encode(PartInfoMessage({"x", PART_UP_TO_DATE}, 100.0f)),
                ElementsAre(0x17, 0x91, 0x08, 0x00, 0x01, 'x', 0x02, 0x42, 0xC8, 0x00, 0x00));
}

TEST(RemoteControlFrameTest, PayloadSizesChooseTheirLengthField)
{
    // Identifier 1501 gives 0x1774, and the low bits add 1, 2 or 3. The length follows high byte
    // first: 300 is 0x012C. 200 is 0xC8, which would turn negative if it were read as a signed
    // byte.
    const struct {
        uint32_t payload;
        Bytes prefix;
    } cases[] = {
        {200, {0x17, 0x75, 0xC8}},              // L = 1, an unsigned byte
        {300, {0x17, 0x76, 0x01, 0x2C}},        // L = 2
        {65536, {0x17, 0x77, 0x01, 0x00, 0x00}}, // L = 3
    };
    for (const auto& c : cases) {
        const Bytes payload(c.payload, 0xAB);
        const Bytes frame = bytesOf(encodeFrame(1501, payload.data(), c.payload));
        ASSERT_EQ(frame.size(), c.prefix.size() + c.payload) << c.payload;
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + c.prefix.size()), c.prefix) << c.payload;

        io::ByteBuffer buffer(io::ORDER_BIG_ENDIAN, 16, true);
        const std::vector<Frame> frames = takeAll(buffer, frame);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload, payload);
    }
    // The size has to be refused before the payload is touched, since the pointer is null. A
    // refusal is a message whose bytes are null.
    EXPECT_FALSE(encodeFrame(1501, nullptr, kLargestEncodablePayload + 1).bytes);
}

TEST(RemoteControlFrameTest, SplitFramesWaitForTheirLastByteAndJoinedOnesComeOneByOne)
{
    // The first frame has nine bytes (header 2, length 1, payload 6) and the second has two, so
    // the cuts run from 0 to 11. Cut 1 splits the first header, cut 9 falls between the frames and
    // cut 10 splits the second header.
    const Bytes first = encode(GetPartInfo("base"));
    const Bytes second = encode(GetPartsList());
    Bytes stream = first;
    stream.insert(stream.end(), second.begin(), second.end());

    // Every way of cutting the stream in two gives the same two frames.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        // A new buffer for each cut keeps the bytes of one attempt out of the next.
        io::ByteBuffer buffer(io::ORDER_BIG_ENDIAN, 16, true);
        std::vector<Frame> frames = takeAll(buffer, Bytes(stream.begin(), stream.begin() + cut));
        const std::vector<Frame> rest = takeAll(buffer, Bytes(stream.begin() + cut, stream.end()));
        frames.insert(frames.end(), rest.begin(), rest.end());
        ASSERT_EQ(frames.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(frames[0].id, GetPartInfo::kId);
        EXPECT_EQ(frames[1].id, GetPartsList::kId);
        EXPECT_EQ(buffer.position(), 0u) << "nothing left over";
    }
}

// Just the header and the length field are supplied, so takeFrame has to decide from the announced
// size. 0x100000 is still allowed and gives INCOMPLETE; 0x100001 is refused.
TEST(RemoteControlFrameTest, AFrameAnnouncingMoreThanTheLimitIsRefusedBeforeItArrives)
{
    const struct {
        Bytes header;
        FrameStatus status;
    } table[] = {
        {{0x17, 0x77, 0x10, 0x00, 0x00}, FrameStatus::INCOMPLETE}, // 1 MiB: the limit itself waits
        {{0x17, 0x77, 0x10, 0x00, 0x01}, FrameStatus::OVERSIZED},  // one byte more
        {{0x17, 0x77, 0xFF, 0xFF, 0xFF}, FrameStatus::OVERSIZED},  // 16 MiB
    };
    for (const auto& c : table) {
        io::ByteBuffer buffer(io::ORDER_BIG_ENDIAN, 16, true);
        buffer.putBytes(c.header.data(), 0, static_cast<uint32_t>(c.header.size()));
        Frame frame;
        uint32_t announced = 0;
        EXPECT_EQ(takeFrame(buffer, frame, announced), c.status);
        if (c.status == FrameStatus::OVERSIZED) {
            EXPECT_EQ(buffer.position(), 0u) << "the bytes are dropped";
        }
    }
}

TEST(RemoteControlFrameTest, EveryMessageSurvivesItsRoundTrip)
{
    // The third name is UTF-8 with three characters in five bytes, so a length counted in
    // characters would not match the bytes that follow it.
    const std::vector<PartInformation> parts{{"base", PART_UP_TO_DATE}, {"music", PART_BEING_UPDATED},
                                             {"\xc3\xa9t\xc3\xa9", PART_NOT_UP_TO_DATE}};
    EXPECT_EQ(as<PartsList>(roundTrip(PartsList(parts))).parts(), parts);
    EXPECT_TRUE(as<PartsList>(roundTrip(PartsList())).parts().empty());
    EXPECT_EQ(as<DownloadPart>(roundTrip(DownloadPart("music"))).name(), "music");
    EXPECT_EQ(as<GetPartInfo>(roundTrip(GetPartInfo(""))).name(), "");
    // The pointer gets a name because info refers into the message and is used on the following
    // lines. 42.5 has an exact binary form, so the progress can be compared with ==.
    const auto decoded = roundTrip(PartInfoMessage({"base", PART_BEING_UPDATED}, 42.5f));
    const auto& info = as<PartInfoMessage>(decoded);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(info.part(), (PartInformation{"base", PART_BEING_UPDATED}));
    EXPECT_EQ(info.progress(), 42.5f);
    EXPECT_EQ(as<DownloadCurrentSpeed>(roundTrip(DownloadCurrentSpeed(9))).level(), 9);
    // 255 is the top of an unsigned byte; a signed level would come back as -1.
    EXPECT_EQ(as<DownloadSetSpeedRequest>(roundTrip(DownloadSetSpeedRequest(255))).level(), 255);
    EXPECT_EQ(as<ErrorMessage>(roundTrip(ErrorMessage(1))).code(), 1);
    // These two messages have no fields to compare, so the checks on identifier and type inside as
    // are the whole test.
    as<GetPartsList>(roundTrip(GetPartsList()));
    as<DownloadGetCurrentSpeedRequest>(roundTrip(DownloadGetCurrentSpeedRequest()));
}

TEST(RemoteControlFrameTest, MessagesNameThemselvesWithTheirDirectionAndIdentifier)
{
    const struct {
        std::shared_ptr<io::ProtocolMessage> message;
        std::wstring text;
    } cases[] = {
        {std::make_shared<GetPartsList>(), L"InputProtocol::{GetPartsList Message. Id : 1501}"},
        {std::make_shared<PartsList>(), L"OutputProtocol::{PartsList Message. Id : 1502}"},
        {std::make_shared<DownloadPart>(), L"InputProtocol::{DownloadPart Message. Id : 1503}"},
        {std::make_shared<GetPartInfo>(), L"InputProtocol::{GetPartInfo Message. Id : 1506}"},
        {std::make_shared<PartInfoMessage>(), L"OutputProtocol::{PartInfoMessage Message. Id : 1508}"},
        {std::make_shared<DownloadGetCurrentSpeedRequest>(),
         L"InputProtocol::{DownloadGetCurrentSpeedRequest Message. Id : 1510}"},
        {std::make_shared<DownloadCurrentSpeed>(), L"OutputProtocol::{DownloadCurrentSpeed Message. Id : 1511}"},
        {std::make_shared<DownloadSetSpeedRequest>(), L"InputProtocol::{DownloadSetSpeedRequest Message. Id : 1512}"},
        {std::make_shared<ErrorMessage>(), L"OutputProtocol::{ErrorMessage Message. Id : 1513}"},
    };
    for (const auto& c : cases) {
        // The table holds the common base class, so the cast finds the direction and with it the
        // class whose toString is called.
        if (auto input = std::dynamic_pointer_cast<io::InputMessage>(c.message))
            EXPECT_EQ(input->toString(), c.text);
        else
            EXPECT_EQ(std::dynamic_pointer_cast<io::OutputMessage>(c.message)->toString(), c.text);
    }
}

TEST(RemoteControlFrameTest, TheFactoryKnowsTheFiveInputMessagesOnly)
{
    const InputMessageFactory& factory = KeltoRemoteControl::inputMessages();
    for (uint16_t id : {1501, 1503, 1506, 1510, 1512})
        EXPECT_TRUE(factory.knows(id)) << id;
    // 1502, 1508, 1511 and 1513 belong to output messages, which the factory must not create from
    // received bytes. 16383 is 0x3FFF, the largest identifier that fits the 14 bits above the
    // length size.
    for (uint16_t id : {0, 1500, 1502, 1504, 1508, 1511, 1513, 16383})
        EXPECT_FALSE(factory.knows(id)) << id;
}

TEST(RemoteControlFrameTest, CreatorsCheckWhatTheyAreGiven)
{
    test::TestSandbox sandbox;
    test::LogCapture log(sandbox / "vantor.log");

    // The bytes form a valid name field, so the refusal comes from the identifier 1506 alone.
    const uint8_t name[] = {0x00, 0x02, 'a', 'b'};
    EXPECT_FALSE(DownloadPart::create(1506, name, sizeof name));
    const uint8_t extra[] = {1, 2, 3};
    // Unexpected content is logged but the message is still created, while a foreign identifier
    // yields none. The call after it passes size 0 and must add no line, as ElementsAre matches
    // the complete list.
    EXPECT_TRUE(GetPartsList::create(1501, extra, sizeof extra));
    EXPECT_TRUE(DownloadGetCurrentSpeedRequest::create(1510, extra, 0));

    EXPECT_THAT(log.messages("ERROR"),
                ElementsAre("CONCEPTION ERROR DownloadPart !!! ID of received message : 1506. ID of unserializing "
                            "class : 1503",
                            "CONCEPTION ERROR GetPartsList !!! Dta present for a message without content (size=3)"));
}

TEST(RemoteControlFrameTest, AShortPayloadThrowsInsteadOfReadingPastIt)
{
    const struct {
        uint16_t id;
        Bytes payload;
    } cases[] = {
        {DownloadPart::kId, {}},                       // no length
        {DownloadPart::kId, {0x00}},                   // half a length
        {GetPartInfo::kId, {0xFF, 0xFF, 'a'}},         // text longer than the payload
        {DownloadSetSpeedRequest::kId, {}},            // no level
    };
    for (const auto& c : cases)
        EXPECT_THROW(KeltoRemoteControl::inputMessages().create(c.id, c.payload.data(),
                                                            static_cast<uint32_t>(c.payload.size())),
                     io::BufferException)
            << c.id;

    // A count of records the payload cannot hold is refused before any is read.
    const Bytes parts{0xFF, 0xFF, 0x00, 0x00, 0x02};
    // PartsList is an output message, so this goes through decodeMessage and not the input
    // factory. The count says 65535 while three bytes follow, enough for a single record with an
    // empty name and state 2.
    EXPECT_THROW(decodeMessage(PartsList::kId, parts.data(), static_cast<uint32_t>(parts.size())),
                 io::BufferException);
}

} // namespace
