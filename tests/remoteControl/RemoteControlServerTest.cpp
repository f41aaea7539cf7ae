// The remote-control server on real loopback sockets, with frames that
// record what reaches them: framing across segments, the frames' order,
// hostile peers, a flood of connections, the thread's life.
#include "remoteControl/RemoteControlServer.h"

#include "RemoteControlClient.h"
#include "kelto/remoteControl/KeltoInputMessages.h"
#include "kelto/remoteControl/generated/RemoteControlMessages.h"
#include "remoteControl/RemoteControlProtocolHandler.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <boost/thread/thread.hpp>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

using namespace Vantor;
using namespace Vantor::KeltoRemoteControl;
using namespace Vantor::RemoteControl;
using Vantor::sample::RemoteControlClient;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// The longest a wait may last before it counts as a failure; the server works on another thread,
// so results arrive some time after the request.
constexpr auto kWait = 10s;

// Shared by the recording frames of all connections of the fixture's server. The server's thread
// writes while the test's thread reads, hence the mutex. messages and threads grow together, so
// equal positions belong to the same call.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<boost::thread::id> threads;
    int closed = 0;

    // The thread noted is the caller's, so this has to be called directly from the callback being
    // observed.
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(text);
        threads.push_back(boost::this_thread::get_id());
    }
    // Returns a copy made under the lock, so the caller can compare it while the server keeps
    // adding.
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
};

// Records every message; handles those whose identifier it is given and
// answers GetPartsList with a list naming itself.
class RecordingFrame : public MessageFrame {
public:
    // The handler is given this frame as a shared_ptr, so the frame points back with a plain
    // pointer; a shared_ptr in both directions would keep the two alive for good. seen has to
    // outlive the server's thread.
    RecordingFrame(Seen& seen, RemoteControlProtocolHandler* handler, std::string name, std::vector<uint16_t> handled)
        : seen_(seen), handler_(handler), name_(std::move(name)), handled_(std::move(handled))
    {
    }
    // Counts frames, not connections: a single connection with two frames adds 2.
    void onConnectionClosed() override
    {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        ++seen_.closed;
    }
    // The message is recorded before the frame decides, so a declined one appears too. Returning
    // false passes it on to the next frame; returning true ends its way.
    bool process(const io::InputMessage& message) override
    {
        seen_.add(name_ + ":" + sample::RemoteControlClient::describe(message));
        if (std::find(handled_.begin(), handled_.end(), message.getId()) == handled_.end())
            return false;
        // The list carries the frame's own name, so the client can tell from the answer which
        // frame handled the request.
        if (message.getId() == GetPartsList::kId)
            handler_->send(PartsList({{name_, PART_UP_TO_DATE}}));
        return true;
    }

private:
    Seen& seen_;
    RemoteControlProtocolHandler* handler_;
    std::string name_;
    std::vector<uint16_t> handled_;
};

// Answers GetPartsList with a list of the given number of parts.
class ListFrame : public MessageFrame {
public:
    // The list is built once, and each GetPartsList is answered from it. The parts argument sets
    // how large an answer a two-byte request brings.
    ListFrame(RemoteControlProtocolHandler* handler, size_t parts) : handler_(handler)
    {
        for (size_t i = 0; i < parts; ++i)
            list_.push_back({"component-with-a-rather-long-name-" + std::to_string(i), PART_UP_TO_DATE});
    }
    void onConnectionClosed() override {}
    bool process(const io::InputMessage& message) override
    {
        if (message.getId() != GetPartsList::kId)
            return false;
        handler_->send(PartsList(list_));
        return true;
    }

private:
    RemoteControlProtocolHandler* handler_;
    std::vector<PartInformation> list_;
};

// Appending one value at a time keeps zero bytes, at which a string built from a plain literal
// would end.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

const std::string kGetPartsList = bytes({0x17, 0x74});
// Nine bytes: header 0x1789, payload length 6, text length 4, then the text. The tests cut the
// string at offsets 1 and 5, so changing it moves those cuts.
const std::string kGetPartInfoBase = bytes({0x17, 0x89, 0x06, 0x00, 0x04, 'b', 'a', 's', 'e'});

class RemoteControlServerTest : public ::testing::Test {
protected:
    // The factory has to be set before start, because a running server refuses a new one. Port 0
    // lets the system pick a free port, so getPort is read after the ready callback has come.
    void SetUp() override
    {
        // Runs for each new connection, which gets its own handler and its own pair of frames.
        // Their order matters: "first" is asked before "second". Neither takes the messages about
        // speed, which leaves those unhandled.
        server.setProtocolHandlerFactory([this](const io::TcpConnection::Pointer& connection) {
            auto handler = std::make_shared<RemoteControlProtocolHandler>(connection, &server, inputMessages());
            handler->addFrame(std::make_shared<RecordingFrame>(seen, handler.get(), "first",
                                                               std::vector<uint16_t>{GetPartInfo::kId}));
            handler->addFrame(std::make_shared<RecordingFrame>(seen, handler.get(), "second",
                                                               std::vector<uint16_t>{GetPartsList::kId}));
            return handler;
        });
        server.setReadyCallback([this] { ++ready; });
        server.setPort(0);
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(test::waitFor([this] { return ready.load() == 1; }, kWait));
        ASSERT_NE(server.getPort(), 0);
    }
    // Also runs after a test that has stopped the server itself, so stop has to accept a second
    // call.
    void TearDown() override { server.stop(5000); }

    // The list a GetPartsList gets: proof that the connection still works.
    static bool answers(RemoteControlClient& client)
    {
        // Frames of one connection are handled in order, so the answer also shows that whatever
        // was sent earlier on it has been dealt with. Tests call this before they look at seen or
        // the log. The first message received must be the list, so no other answer may be pending.
        client.send(GetPartsList());
        auto answer = client.receive(kWait);
        return answer && answer->getId() == PartsList::kId;
    }
    size_t seenCount() { return seen.all().size(); }

    // Members are destroyed in reverse order. The server comes last so that it goes first, while
    // seen and ready, which its callbacks use, still exist. log takes its path from sandbox and so
    // has to follow it.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    Seen seen;
    std::atomic<int> ready{0};
    Server server;
};

TEST_F(RemoteControlServerTest, FramesReachTheFramesInOrderUntilOneHandlesThem)
{
    RemoteControlClient client(server.getPort());
    // One frame split over three segments, then two frames in one segment.
    client.sendRaw(kGetPartInfoBase.substr(0, 1));
    // The cuts fall inside the two-byte header and between the text's length and its characters.
    client.sendRaw(kGetPartInfoBase.substr(1, 4));
    client.sendRaw(kGetPartInfoBase.substr(5));
    ASSERT_TRUE(answers(client));
    // "second" has no entry for GetPartInfo because "first" handled it; GetPartsList was declined
    // by "first" and went on.
    EXPECT_EQ(seen.all(), (std::vector<std::string>{"first:GetPartInfo base", "first:GetPartsList",
                                                    "second:GetPartsList"}));
}

TEST_F(RemoteControlServerTest, SplitAndJoinedFramesByteForByte)
{
    RemoteControlClient client(server.getPort());
    client.sendRaw(kGetPartInfoBase.substr(0, 5));
    // These 15 bytes finish the first frame and bring two more complete ones, so the server must
    // go on taking frames after the first and not wait for more data.
    client.sendRaw(kGetPartInfoBase.substr(5) + kGetPartInfoBase + kGetPartsList);
    auto answer = client.receive(kWait);
    ASSERT_TRUE(answer);
    // The text after the bracket is the name of the frame that answered and the number of
    // PART_UP_TO_DATE.
    EXPECT_EQ(RemoteControlClient::describe(*answer), "PartsList [second=2]");
    EXPECT_EQ(seen.all(),
              (std::vector<std::string>{"first:GetPartInfo base", "first:GetPartInfo base", "first:GetPartsList",
                                        "second:GetPartsList"}));
    // Every callback ran on the server's one thread.
    std::lock_guard<std::mutex> lock(seen.mutex);
    for (const boost::thread::id& id : seen.threads)
        EXPECT_EQ(id, seen.threads.front());
    EXPECT_NE(seen.threads.front(), boost::this_thread::get_id());
}

TEST_F(RemoteControlServerTest, AMessageNoFrameHandlesIsLogged)
{
    RemoteControlClient client(server.getPort());
    client.send(DownloadSetSpeedRequest(3));
    // The answer shows that an unhandled message leaves the connection usable, and that the
    // warning has been written by the time the log is read.
    ASSERT_TRUE(answers(client));
    EXPECT_THAT(log.messages("WARN "),
                Contains("Message ID 1512d not handled : InputProtocol::{DownloadSetSpeedRequest Message. Id : 1512}"));
}

TEST_F(RemoteControlServerTest, HostilePeersLoseTheirConnectionAtMostAndOthersAreServed)
{
    // 0x0FA1 is 1000 << 2 | 1 with two payload bytes, which must be skipped for the next request
    // to be understood. The noise reads as a header with a three-byte length of 0xFFFFFF, so it
    // fails on size and not on its identifier. The last case announces 0x03E8, or 1000 bytes, and
    // sends two; a later request would be taken as its payload, so no answer is expected there.
    const struct {
        const char* what;
        std::string bytes;
        bool closed;       // the peer's connection is closed
        bool stillAnswers; // a request that follows on the same connection is answered
        const char* logged;
    } cases[] = {
        {"unknown identifier", bytes({0x0F, 0xA1, 0x02, 'x', 'y'}), false, true,
         "RemoteControl : Message received with Unknown ID : 1000"},
        {"output message sent to us", bytes({0x17, 0xA5, 0x01, 0x01}), false, true,
         "RemoteControl : Message received with Unknown ID : 1513"},
        {"16 MiB announced, never sent", bytes({0x17, 0x77, 0xFF, 0xFF, 0xFF, 1, 2, 3}), true, false,
         "more than the limit"},
        {"text longer than its payload", bytes({0x17, 0x89, 0x03, 0xFF, 0xFF, 'a'}), true, false, nullptr},
        {"noise", std::string(64, '\xFF'), true, false, "more than the limit"},
        {"incomplete frame left hanging", bytes({0x17, 0x8A, 0x03, 0xE8, 0, 5}), false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteControlClient hostile(server.getPort());
        // Connected before the bad bytes go out, so its answer shows that a connection already
        // open is unharmed.
        RemoteControlClient other(server.getPort());
        hostile.sendRaw(c.bytes);
        if (c.closed) {
            // An empty result could also mean that the time ran out; closed() tells the two apart.
            EXPECT_FALSE(hostile.receive(kWait));
            EXPECT_TRUE(hostile.closed());
        }
        if (c.stillAnswers) {
            EXPECT_TRUE(answers(hostile));
        }
        EXPECT_TRUE(answers(other));
        if (c.logged) {
            EXPECT_THAT(log.messages("ERROR"), Contains(HasSubstr(c.logged)));
        }
    }
}

TEST_F(RemoteControlServerTest, AFloodOfConnectionsIsCutAtTheLimit)
{
    const size_t extra = 5;
    std::vector<std::unique_ptr<RemoteControlClient>> clients;
    // The clients stay in the vector while they are counted, so no place becomes free during the
    // count.
    for (size_t i = 0; i < Server::kMaximumConnections + extra; ++i)
        clients.push_back(std::make_unique<RemoteControlClient>(server.getPort()));
    size_t served = 0;
    size_t refused = 0;
    for (auto& client : clients) {
        // A client that gets no answer but is not closed counts as neither, so a mere timeout
        // makes both totals wrong and the test fail.
        if (answers(*client))
            ++served;
        else if (client->closed())
            ++refused;
    }
    EXPECT_EQ(served, Server::kMaximumConnections);
    EXPECT_EQ(refused, extra);
    // Once some leave, new ones are served again.
    clients.front()->close();
    clients.erase(clients.begin());
    // The server notices the departure on its own thread, so the first attempts may still be
    // refused. Each attempt opens a new connection, which ends with the lambda.
    ASSERT_TRUE(test::waitFor(
        [this] {
            RemoteControlClient late(server.getPort());
            return answers(late);
        },
        kWait));
}

TEST_F(RemoteControlServerTest, PostedWorkRunsOnTheServersThread)
{
    std::promise<boost::thread::id> ranOn;
    server.post([&ranOn] { ranOn.set_value(boost::this_thread::get_id()); });
    // The work may already have run by now; the promise keeps the value for a future fetched
    // later.
    auto future = ranOn.get_future();
    ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
    EXPECT_NE(future.get(), boost::this_thread::get_id());
}

TEST_F(RemoteControlServerTest, StopClosesConnectionsEndsTheThreadAndReportsReadyAgain)
{
    RemoteControlClient client(server.getPort());
    ASSERT_TRUE(answers(client));
    // The refused call must leave the running server as it was; the empty factory is not taken
    // over.
    server.setProtocolHandlerFactory({});
    EXPECT_THAT(log.messages("ERROR"), Contains("Unable to define ProtocolHandlerFactory : Server is already started"));
    EXPECT_FALSE(server.start());

    server.stop(5000);
    EXPECT_FALSE(client.receive(kWait));
    EXPECT_TRUE(client.closed());
    // The ready callback comes once when the server listens and once more when it stops.
    EXPECT_EQ(ready.load(), 2);
    EXPECT_EQ(seen.closed, 2) << "both frames heard that their connection closed";
    EXPECT_THAT(log.messages("DEBUG"), Contains("Thread RemoteControl::Server finished normally : Yes"));
}

TEST_F(RemoteControlServerTest, APortInUseIsLoggedAndGivesWayToAFreeOneThatTheGameReaches)
{
    Server second;
    std::atomic<int> secondReady{0};
    // This server gets ListFrames, which record nothing, so anything found in seen must have
    // reached the first server.
    second.setProtocolHandlerFactory([&second](const io::TcpConnection::Pointer& connection) {
        auto handler = std::make_shared<RemoteControlProtocolHandler>(connection, &second, inputMessages());
        handler->addFrame(std::make_shared<ListFrame>(handler.get(), 1));
        return handler;
    });
    second.setReadyCallback([&secondReady] { ++secondReady; });
    // The port is already held by the fixture's server, so listening on it has to fail before
    // another one is chosen.
    second.setPort(server.getPort());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(test::waitFor([&secondReady] { return secondReady.load() == 1; }, kWait));
    EXPECT_NE(second.getPort(), server.getPort());
    ASSERT_NE(second.getPort(), 0);
    {
        RemoteControlClient client(second.getPort());
        EXPECT_TRUE(answers(client));
    }
    second.stop(5000);
    EXPECT_EQ(secondReady.load(), 2);
    EXPECT_THAT(log.messages("ERROR"),
                Contains("Unable to listen for on the port " + std::to_string(server.getPort())));
    EXPECT_EQ(seenCount(), 0u) << "the first server, which holds the port, heard nothing";
}

// Each small request is answered with a large list; a client that asks and
// never reads has its connection closed instead of the answers piling up.
TEST_F(RemoteControlServerTest, AClientThatNeverReadsItsAnswersIsCutOffAndOthersAreStillServed)
{
    Server generous;
    generous.setProtocolHandlerFactory([&generous](const io::TcpConnection::Pointer& connection) {
        auto handler = std::make_shared<RemoteControlProtocolHandler>(connection, &generous, inputMessages());
        handler->addFrame(std::make_shared<ListFrame>(handler.get(), 1000));
        return handler;
    });
    generous.setPort(0);
    ASSERT_TRUE(generous.start());
    // No ready callback is set here; the port reads 0 until the server has one, so its change
    // serves as the signal.
    ASSERT_TRUE(test::waitFor([&generous] { return generous.getPort() != 0; }, kWait));

    // About 60 MB of answers: more than the cap and the socket buffers.
    RemoteControlClient hungry(generous.getPort());
    std::string requests;
    // The requests come to 2000 bytes in total, while the thousand names in a single answer have
    // 36,890 characters. Little more than a hundred unread answers therefore pass the limit of
    // 4194304 bytes.
    for (int i = 0; i < 1000; ++i)
        requests += kGetPartsList;
    hungry.sendRaw(requests);
    // The number of waiting bytes at the start of the line depends on how much the sockets took
    // in, so the search covers just the fixed part.
    EXPECT_TRUE(test::waitFor(
        [this] {
            for (const std::string& line : log.messages("ERROR"))
                if (line.find("bytes waiting for a peer that does not read them, more than the limit of 4194304")
                    != std::string::npos)
                    return true;
            return false;
        },
        kWait));
    // The count of 0 connections holds because hungry is the sole client so far; other may connect
    // only after this wait.
    EXPECT_TRUE(test::waitFor(
        [this] {
            const std::vector<std::string> lines = log.messages("DEBUG");
            return std::find(lines.begin(), lines.end(),
                             "Callback RCServer : connection closed ! Remotely : 0. Now : 0 connections")
                != lines.end();
        },
        kWait));

    RemoteControlClient other(generous.getPort());
    EXPECT_TRUE(answers(other));
    generous.stop(5000);
}

} // namespace
