/*
 * Runs a LocalTcpServer on the loopback interface and checks, through real client sockets, what
 * its connections receive, send, report and log. The server's handlers run on the worker thread,
 * which runs io_, and store what they see in the Recorder; the test thread plays the client and
 * waits for the recorded state, with the Recorder's mutex between them. Calls that start or close
 * the server or a connection are posted to the worker with onIo(). A test calls startServer()
 * first and then connect(), and TearDown() closes the sockets on the worker before it stops.
 */
#include "io/LocalTcpServer.h"
#include "io/TcpConnection.h"

#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Vantor;
using namespace Vantor::io;
using boost::asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// An upper bound and not a pause: the waits return as soon as their condition holds, so a passing
// test hardly notices it.
constexpr auto kWait = 5000ms;

// A frame of the test protocol: a big-endian u32 length, then the payload.
std::string frame(const std::string& payload)
{
    // The casts keep the low eight bits of each shift: frame("pong") is 00 00 00 04 followed by
    // the four letters, 8 bytes in all.
    std::string out(4, '\0');
    const uint32_t n = static_cast<uint32_t>(payload.size());
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    return out + payload;
}

class TextMessage : public InputMessage {
public:
    explicit TextMessage(std::string text) : InputMessage(7), text(std::move(text)) {}
    std::wstring toString() const override { return L"TextMessage"; }
    std::string text;
};

// Serializes to the bare text; the length in front is added by TestProtocolHandler::serialize().
class TextReply : public OutputMessage {
public:
    explicit TextReply(std::string text) : OutputMessage(8), text(std::move(text)) {}
    bool serialize(ByteBuffer& buffer) const override
    {
        buffer.putBytes(reinterpret_cast<const uint8_t*>(text.data()), 0, static_cast<uint32_t>(text.size()));
        return true;
    }
    std::wstring toString() const override { return L"TextReply"; }
    std::string text;
};

// Collects what the handlers report on the worker thread, keyed by the address of the connection.
// The accessors hand out copies made under the mutex, so the test thread can look at them while
// the worker goes on recording.
struct Recorder {
    std::mutex mutex;
    std::vector<TcpConnection::Pointer> connections;
    std::map<const TcpConnection*, std::vector<std::string>> chunks;
    // The flag is true when the peer closed the connection and false when this side did.
    std::vector<std::pair<const TcpConnection*, bool>> closes;
    std::map<const TcpConnection*, std::vector<std::string>> messages;
    std::set<const TcpConnection*> handlersClosed;

    size_t connectionCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return connections.size();
    }
    TcpConnection::Pointer connection(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Numbered in the order in which the server reported the connections; at() throws for one
        // it has not reported yet.
        return connections.at(i);
    }
    std::vector<std::string> chunksOf(const TcpConnection::Pointer& c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return chunks[c.get()];
    }
    std::string joinedOf(const TcpConnection::Pointer& c)
    {
        std::string all;
        // Locks through chunksOf() and must not lock by itself, as std::mutex cannot be taken
        // twice by one thread.
        for (const std::string& chunk : chunksOf(c))
            all += chunk;
        return all;
    }
    std::vector<std::string> messagesOf(const TcpConnection::Pointer& c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages[c.get()];
    }
    std::vector<std::pair<const TcpConnection*, bool>> closesSoFar()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return closes;
    }
    bool handlerClosed(const TcpConnection::Pointer& c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return handlersClosed.count(c.get()) > 0;
    }
};

// Decodes the test frames; a payload starting with '!' makes decoding read
// past the end of its buffer, as a malformed message of a real protocol would.
class TestProtocolHandler : public ProtocolHandler {
public:
    TestProtocolHandler(Recorder& recorder, const TcpConnection* connection)
        : ProtocolHandler(ORDER_BIG_ENDIAN, 16), recorder_(recorder), connection_(connection)
    {
    }

    SerializedMessage serialize(const OutputMessage& message) override
    {
        ByteBuffer payload(ORDER_BIG_ENDIAN, 16, true);
        message.serialize(payload);
        // The payload is written first because the frame starts with its length. After flip() the
        // position is 0, so array() and remaining() describe exactly the written bytes.
        payload.flip();
        const std::string framed =
            frame(std::string(reinterpret_cast<const char*>(payload.array()), payload.remaining()));
        SerializedMessage out;
        out.bytes.reset(new uint8_t[framed.size()]);
        std::copy(framed.begin(), framed.end(), out.bytes.get());
        out.length = static_cast<uint32_t>(framed.size());
        return out;
    }

    void onConnectionClosed() override
    {
        std::lock_guard<std::mutex> lock(recorder_.mutex);
        recorder_.handlersClosed.insert(connection_);
    }

    std::shared_ptr<InputMessage> readMessage() override
    {
        // Returns one message at most, or null when more bytes are needed; a second frame stays in
        // the buffer for the next call. The buffer arrives in writing state and each path has to
        // give it back so: resumeWriting() keeps an incomplete frame, compact() drops the one just
        // read.
        ByteBuffer& buffer = receiveBuffer();
        buffer.flip();
        if (buffer.remaining() < 4) {
            buffer.resumeWriting();
            return nullptr;
        }
        // Peeks at the length, so that an incomplete frame stays unread.
        const uint8_t* head = buffer.array() + buffer.position();
        // Widened before the shift, since a byte from 0x80 up, promoted to int, would overflow
        // when shifted by 24.
        const uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        // The subtraction cannot wrap because at least 4 bytes are there, whereas length + 4 could
        // for a length close to the 32-bit limit.
        if (buffer.remaining() - 4 < length) {
            buffer.resumeWriting();
            return nullptr;
        }
        buffer.getUInt32();
        std::string payload(length, '\0');
        buffer.getBytes(reinterpret_cast<uint8_t*>(payload.data()), length);
        // Comes before the forced failure below, so the frame is consumed and the buffer writable
        // again when the exception leaves.
        buffer.compact();
        if (!payload.empty() && payload[0] == '!') {
            ByteBuffer empty(ORDER_BIG_ENDIAN, 0, false);
            empty.getUInt32();
        }
        return std::make_shared<TextMessage>(payload);
    }

    void handleMessage(const std::shared_ptr<InputMessage>& message) override
    {
        std::lock_guard<std::mutex> lock(recorder_.mutex);
        recorder_.messages[connection_].push_back(static_cast<TextMessage&>(*message).text);
    }

private:
    Recorder& recorder_;
    // Serves as a key into the Recorder and is not dereferenced here.
    const TcpConnection* connection_;
};

// Chooses what startServer() installs: Raw sets a data handler, Separator a data handler and the
// separator "|", Protocol a factory for TestProtocolHandler and no data handler, NoHandler none of
// these.
enum class Mode { Raw, Separator, Protocol, NoHandler };

class TcpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // run() would return at once if it had nothing to do; the guard in work_ keeps it going
        // until TearDown().
        worker_ = std::thread([this] { io_.run(); });
    }

    void TearDown() override
    {
        // The sockets are closed first, while the worker still runs, and the thread is joined
        // last: destroying a std::thread that is still joinable ends the program.
        onIo([this] {
            if (server_)
                server_->close();
            // Read without the mutex: this runs on the thread that fills the list, and close()
            // leads to the close handler, which takes the same mutex and would block.
            for (const TcpConnection::Pointer& connection : recorder_.connections)
                connection->close();
        });
        work_.reset();
        io_.stop();
        worker_.join();
    }

    // Runs the work on the service thread, where the sockets live, and waits.
    void onIo(const std::function<void()>& work)
    {
        // Has to be called from the test thread. On the worker it would wait for a job that this
        // very thread should run.
        std::promise<void> done;
        boost::asio::post(io_, [&] {
            work();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
    }

    // wanted 0: listen() on a free port; otherwise listenOrFreePort(wanted).
    uint16_t startServer(Mode mode, uint16_t wanted = 0)
    {
        uint16_t port = wanted;
        onIo([&] {
            server_ = std::make_shared<LocalTcpServer>(io_);
            // Everything is installed before the server listens, so the first connection already
            // finds it.
            server_->setCloseHandler([this](const TcpConnection::Pointer& c, bool remotely) {
                std::lock_guard<std::mutex> lock(recorder_.mutex);
                recorder_.closes.emplace_back(c.get(), remotely);
            });
            if (mode == Mode::Protocol) {
                server_->setProtocolHandlerFactory([this](const TcpConnection::Pointer& c) {
                    return std::make_shared<TestProtocolHandler>(recorder_, c.get());
                });
            }
            server_->setNewConnectionHandler([this, mode](const TcpConnection::Pointer& c) {
                if (mode == Mode::Separator)
                    c->setSeparator("|");
                if (mode == Mode::Raw || mode == Mode::Separator) {
                    c->setDataHandler([this](const TcpConnection::Pointer& from, const TcpConnection::Bytes& bytes,
                                             uint32_t length) {
                        std::lock_guard<std::mutex> lock(recorder_.mutex);
                        recorder_.chunks[from.get()].emplace_back(reinterpret_cast<const char*>(bytes.get()), length);
                    });
                }
                // Recorded last: connect() waits for this entry, and a test that sees the
                // connection may count on its handlers being set.
                std::lock_guard<std::mutex> lock(recorder_.mutex);
                recorder_.connections.push_back(c);
            });
            EXPECT_TRUE(wanted == 0 ? server_->listen(port) : server_->listenOrFreePort(port));
        });
        EXPECT_NE(port, 0);
        return port;
    }

    // A client socket connected to the server, once the server has it.
    std::unique_ptr<tcp::socket> connect(uint16_t port)
    {
        // The system can complete the connection before the server's handler has run, so connect()
        // waits until the number recorded rises. Clients connected one after the other therefore
        // get the indexes 0, 1, 2.
        const size_t before = recorder_.connectionCount();
        auto socket = std::make_unique<tcp::socket>(clientIo_);
        socket->connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port));
        // Turns off Nagle's algorithm, so that small writes go out at once and are not held back
        // to be merged.
        socket->set_option(tcp::no_delay(true));
        EXPECT_TRUE(test::waitFor([&] { return recorder_.connectionCount() > before; }, kWait));
        return socket;
    }

    static void write(tcp::socket& socket, const std::string& bytes)
    {
        boost::system::error_code error;
        boost::asio::write(socket, boost::asio::buffer(bytes), error);
        EXPECT_FALSE(error) << error.message();
    }

    // Reads n bytes, or fewer when the peer closes or the time runs out.
    std::string read(tcp::socket& socket, size_t n, boost::system::error_code* outError = nullptr)
    {
        std::string bytes(n, '\0');
        size_t got = 0;
        boost::system::error_code error;
        boost::asio::async_read(socket, boost::asio::buffer(bytes), [&](const boost::system::error_code& e, size_t count) {
            error = e;
            got = count;
        });
        // An io_context that ran out of work stays stopped, and without restart() a second read()
        // would do nothing.
        clientIo_.restart();
        clientIo_.run_for(kWait);
        // Not stopped means the time ran out with the read still pending. The handler refers to
        // locals of this function, so the read is cancelled and its handler run before they go.
        if (!clientIo_.stopped()) {
            socket.cancel();
            clientIo_.restart();
            clientIo_.run();
        }
        if (outError)
            *outError = error;
        // Cut to what arrived, so a short read shows in the comparison instead of as trailing
        // zeros.
        bytes.resize(got);
        return bytes;
    }

    static bool isEof(const boost::system::error_code& error)
    {
        // A reset counts as an end too: closing a socket that still has unread data can send one
        // instead of an orderly end.
        return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
    }

    // Waits, because the worker may write the line after the test asks for it. Levels are five
    // characters wide, hence "INFO " with its space.
    bool logged(const std::string& level, const std::string& text)
    {
        return test::waitFor(
            [&] {
                for (const std::string& message : log_.messages(level))
                    if (message.find(text) != std::string::npos)
                        return true;
                return false;
            },
            kWait);
    }

    // Counts what is there now, without waiting; the caller has to know that the lines are
    // written.
    size_t countLogged(const std::string& level, const std::string& text)
    {
        const std::vector<std::string> messages = log_.messages(level);
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }

    test::TestSandbox sandbox_;
    test::LogCapture log_{sandbox_ / "vantor.log"};
    // Declared before the recorder and the server, so it is destroyed after them and the sockets
    // they hold still have their service.
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
    boost::asio::io_context clientIo_;
    Recorder recorder_;
    std::shared_ptr<LocalTcpServer> server_;
    std::thread worker_;
};

} // namespace

TEST_F(TcpServerTest, PortZeroReportsTheChosenPortAndASecondListenIsRefused)
{
    const uint16_t port = startServer(Mode::Raw);
    EXPECT_TRUE(logged("INFO ", "LocalTcpServer en ecoute sur le port " + std::to_string(port)));
    uint16_t again = 0;
    onIo([&] { EXPECT_FALSE(server_->listen(again)); });
    EXPECT_EQ(again, 0);
    EXPECT_TRUE(logged("INFO ", "connection aborted option : "));
}

TEST_F(TcpServerTest, AcceptsSeveralConnectionsAtOnce)
{
    const uint16_t port = startServer(Mode::Raw);
    std::vector<std::unique_ptr<tcp::socket>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(connect(port));
    ASSERT_EQ(recorder_.connectionCount(), 3u);
    for (int i = 0; i < 3; ++i)
        write(*clients[i], "client-" + std::to_string(i));

    std::set<std::string> received;
    for (size_t i = 0; i < 3; ++i) {
        const TcpConnection::Pointer c = recorder_.connection(i);
        // Each text has 8 bytes, and TCP may deliver them in pieces, so the sum is awaited and not
        // a chunk.
        ASSERT_TRUE(test::waitFor([&] { return recorder_.joinedOf(c).size() == 8; }, kWait));
        received.insert(recorder_.joinedOf(c));
    }
    EXPECT_EQ(received, (std::set<std::string>{"client-0", "client-1", "client-2"}));
    EXPECT_TRUE(logged("DEBUG", "Connection entrante"));
}

TEST_F(TcpServerTest, SeparatorModeSplitsOneSegmentAndJoinsSplitMessages)
{
    const uint16_t port = startServer(Mode::Separator);
    auto client = connect(port);
    const TcpConnection::Pointer c = recorder_.connection(0);

    write(*client, "one|two|");
    ASSERT_TRUE(test::waitFor([&] { return recorder_.chunksOf(c).size() == 2; }, kWait));
    write(*client, "thr");
    // Gives "thr" time to arrive on its own. It has no separator and must not be delivered;
    // "ee|fo" then completes it and leaves "fo" waiting for "ur|".
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder_.chunksOf(c).size(), 2u);
    write(*client, "ee|fo");
    ASSERT_TRUE(test::waitFor([&] { return recorder_.chunksOf(c).size() == 3; }, kWait));
    write(*client, "ur|");
    ASSERT_TRUE(test::waitFor([&] { return recorder_.chunksOf(c).size() == 4; }, kWait));
    EXPECT_EQ(recorder_.chunksOf(c), (std::vector<std::string>{"one|", "two|", "three|", "four|"}));
}

TEST_F(TcpServerTest, RawModeDeliversEveryByteInOrder)
{
    const uint16_t port = startServer(Mode::Raw);
    auto client = connect(port);
    const TcpConnection::Pointer c = recorder_.connection(0);

    const std::string big = test::randomBytes(300 * 1024);
    write(*client, "ab");
    write(*client, "c");
    write(*client, big);
    // The number of chunks depends on how TCP splits the stream, so the total is awaited: 307200
    // random bytes plus the 3 of "abc".
    ASSERT_TRUE(test::waitFor([&] { return recorder_.joinedOf(c).size() == big.size() + 3; }, kWait));
    EXPECT_EQ(recorder_.joinedOf(c), "abc" + big);
    for (const std::string& chunk : recorder_.chunksOf(c))
        EXPECT_LE(chunk.size(), TcpConnection::kMaximumPendingBytes);
}

TEST_F(TcpServerTest, ProtocolModeDecodesFramesAcrossAndWithinSegmentsAndSendsMessages)
{
    const uint16_t port = startServer(Mode::Protocol);
    auto client = connect(port);
    const TcpConnection::Pointer c = recorder_.connection(0);

    write(*client, frame("first") + frame("second"));
    const std::string third = frame("third");
    // Cuts inside the four-byte length, so that readMessage() can meet fewer than 4 bytes and has
    // to keep them.
    write(*client, third.substr(0, 3));
    std::this_thread::sleep_for(20ms);
    write(*client, third.substr(3));
    ASSERT_TRUE(test::waitFor([&] { return recorder_.messagesOf(c).size() == 3; }, kWait));
    EXPECT_EQ(recorder_.messagesOf(c), (std::vector<std::string>{"first", "second", "third"}));

    std::promise<boost::system::error_code> sent;
    onIo([&] {
        c->send(TextReply("pong"), [&](const boost::system::error_code& error, size_t written) {
            EXPECT_EQ(written, 8u);
            sent.set_value(error);
        });
    });
    EXPECT_EQ(read(*client, 8), frame("pong"));
    auto result = sent.get_future();
    ASSERT_EQ(result.wait_for(kWait), std::future_status::ready);
    EXPECT_FALSE(result.get());

    // The check that follows does not wait, so the protocol handler has to be told by the time
    // onIo() returns.
    onIo([&] { c->close(); });
    EXPECT_TRUE(recorder_.handlerClosed(c));
}

TEST_F(TcpServerTest, ByteBufferFailureOfTheProtocolClosesThatConnection)
{
    const uint16_t port = startServer(Mode::Protocol);
    auto client = connect(port);
    // The leading '!' makes readMessage() throw; the exception has to end in a close from this
    // side, hence false below, and not stop the worker.
    write(*client, frame("!bad"));
    EXPECT_TRUE(logged("DEBUG", "### Exception while working with ByteBuffer : BufferUnderflowException"));
    boost::system::error_code error;
    read(*client, 1, &error);
    EXPECT_TRUE(isEof(error)) << error.message();
    ASSERT_EQ(recorder_.closesSoFar().size(), 1u);
    EXPECT_FALSE(recorder_.closesSoFar()[0].second);
}

TEST_F(TcpServerTest, WritesReachThePeer)
{
    const uint16_t port = startServer(Mode::Raw);
    auto client = connect(port);
    const TcpConnection::Pointer c = recorder_.connection(0);

    std::promise<size_t> written;
    onIo([&] {
        // Both are sent from one job and have to arrive in that order. The callback reports its
        // own write, 6 bytes, and not the 11 sent in all.
        c->send(std::string("hello "), [&](const boost::system::error_code&, size_t n) { written.set_value(n); });
        c->send("world");
    });
    EXPECT_EQ(read(*client, 11), "hello world");
    auto count = written.get_future();
    ASSERT_EQ(count.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(count.get(), 6u);

    const std::string now = "now";
    EXPECT_TRUE(c->sendNow(reinterpret_cast<const uint8_t*>(now.data()), 3));
    EXPECT_EQ(read(*client, 3), "now");
}

TEST_F(TcpServerTest, PeerCloseIsReportedAsRemote)
{
    const uint16_t port = startServer(Mode::Raw);
    auto client = connect(port);
    const TcpConnection::Pointer c = recorder_.connection(0);
    client->close();
    ASSERT_TRUE(test::waitFor([&] { return recorder_.closesSoFar().size() == 1; }, kWait));
    EXPECT_EQ(recorder_.closesSoFar()[0], std::make_pair(static_cast<const TcpConnection*>(c.get()), true));
    EXPECT_TRUE(c->isClosed());
}

TEST_F(TcpServerTest, LocalCloseIsReportedOnceAndEndsThePeersStream)
{
    const uint16_t port = startServer(Mode::Raw);
    auto client = connect(port);
    const TcpConnection::Pointer c = recorder_.connection(0);

    onIo([&] { c->close(); });
    // The repeated close must add no report. It is still logged, which is why at least 2 "CLosing
    // connection" lines are expected but just 1 for the socket.
    onIo([&] { c->close(); });
    ASSERT_EQ(recorder_.closesSoFar().size(), 1u);
    EXPECT_FALSE(recorder_.closesSoFar()[0].second);
    boost::system::error_code error;
    read(*client, 1, &error);
    EXPECT_TRUE(isEof(error)) << error.message();
    // The read that the close cancelled ends in close() once more.
    EXPECT_GE(countLogged("INFO ", "CLosing connection"), 2u);
    EXPECT_EQ(countLogged("INFO ", "CLosing socket in conn"), 1u);
}

TEST_F(TcpServerTest, ServerCloseStopsAcceptingAndLeavesConnectionsOpen)
{
    const uint16_t port = startServer(Mode::Raw);
    auto client = connect(port);
    const TcpConnection::Pointer c = recorder_.connection(0);

    onIo([&] { server_->close(); });
    EXPECT_TRUE(logged("INFO ", "CLosing acceptor"));
    EXPECT_TRUE(logged("DEBUG", "Acceptor closed. Cleaning connection"));
    onIo([&] { server_->close(); });
    EXPECT_TRUE(logged("INFO ", "Acceptor already closed"));

    tcp::socket refused(clientIo_);
    boost::system::error_code error;
    refused.connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port), error);
    EXPECT_TRUE(error);

    // The acceptor is gone, but the accepted connection still carries data both ways.
    write(*client, "still");
    ASSERT_TRUE(test::waitFor([&] { return recorder_.joinedOf(c) == "still"; }, kWait));
    onIo([&] { c->send("here"); });
    EXPECT_EQ(read(*client, 4), "here");
    EXPECT_TRUE(recorder_.closesSoFar().empty());
}

TEST_F(TcpServerTest, DataWithoutHandlerIsDroppedAndReadingContinues)
{
    const uint16_t port = startServer(Mode::NoHandler);
    auto client = connect(port);
    const TcpConnection::Pointer c = recorder_.connection(0);

    write(*client, "lost");
    // Waiting for this line makes sure that "lost" has been dealt with before the handler is set;
    // otherwise it could end up in the handler and the comparison with "kept" would fail.
    EXPECT_TRUE(logged("DEBUG", "aucun gestionnaire de donnees present pour les traiter"));
    onIo([&] {
        c->setDataHandler([this](const TcpConnection::Pointer& from, const TcpConnection::Bytes& bytes, uint32_t n) {
            std::lock_guard<std::mutex> lock(recorder_.mutex);
            recorder_.chunks[from.get()].emplace_back(reinterpret_cast<const char*>(bytes.get()), n);
        });
    });
    write(*client, "kept");
    ASSERT_TRUE(test::waitFor([&] { return recorder_.joinedOf(c) == "kept"; }, kWait));
}

TEST_F(TcpServerTest, ProtocolMessageWithoutHandlerSendsNothing)
{
    const uint16_t port = startServer(Mode::Raw);
    auto client = connect(port);
    const TcpConnection::Pointer c = recorder_.connection(0);

    onIo([&] {
        c->send(TextReply("never"));
        c->send("only");
    });
    EXPECT_TRUE(logged("ERROR", "Can't send ProtocolMessage : no ProtocolHandler defined"));
    // If any of "never" had been written, these 4 bytes would not read "only".
    EXPECT_EQ(read(*client, 4), "only");
}

TEST_F(TcpServerTest, HugeAnnouncedFrameClosesOnlyThatConnection)
{
    const uint16_t port = startServer(Mode::Protocol);
    auto greedy = connect(port);
    auto honest = connect(port);
    const TcpConnection::Pointer greedyConnection = recorder_.connection(0);
    const TcpConnection::Pointer honestConnection = recorder_.connection(1);

    // Announces 16 MiB and keeps sending towards it.
    std::string flood = frame(std::string()).substr(0, 4);
    // The length becomes 0x01000000, which is 16777216 bytes. The flood stops just past the cap
    // and far below the announced length, so the frame stays incomplete and the cap alone can end
    // it.
    flood[0] = 0x01;
    flood += std::string(TcpConnection::kMaximumPendingBytes + 64 * 1024, 'x');
    boost::system::error_code ignored;
    boost::asio::write(*greedy, boost::asio::buffer(flood), ignored);

    EXPECT_TRUE(logged("ERROR", "more than the limit of 1048576"));
    ASSERT_TRUE(test::waitFor([&] { return greedyConnection->isClosed(); }, kWait));
    EXPECT_TRUE(recorder_.messagesOf(greedyConnection).empty());

    write(*honest, frame("fine"));
    ASSERT_TRUE(test::waitFor([&] { return recorder_.messagesOf(honestConnection).size() == 1; }, kWait));
    EXPECT_EQ(recorder_.messagesOf(honestConnection)[0], "fine");
    EXPECT_FALSE(honestConnection->isClosed());
}

TEST_F(TcpServerTest, EndlessDelimitedMessageClosesOnlyThatConnection)
{
    const uint16_t port = startServer(Mode::Separator);
    auto greedy = connect(port);
    auto honest = connect(port);
    const TcpConnection::Pointer greedyConnection = recorder_.connection(0);
    const TcpConnection::Pointer honestConnection = recorder_.connection(1);

    boost::system::error_code ignored;
    boost::asio::write(*greedy, boost::asio::buffer(std::string(TcpConnection::kMaximumPendingBytes + 1024, 'g')),
                       ignored);
    EXPECT_TRUE(logged("ERROR", "more than the limit of 1048576"));
    ASSERT_TRUE(test::waitFor([&] { return greedyConnection->isClosed(); }, kWait));
    EXPECT_TRUE(recorder_.chunksOf(greedyConnection).empty());

    write(*honest, "ok|");
    ASSERT_TRUE(test::waitFor([&] { return recorder_.chunksOf(honestConnection).size() == 1; }, kWait));
    EXPECT_EQ(recorder_.chunksOf(honestConnection)[0], "ok|");
}

// The server keeps sending, one write at a time as a service answering
// requests would, to a peer that never reads: once the socket buffers of
// both ends are full, what waits grows until the cap closes the connection.
// A peer that reads takes far more than the cap without being cut off.
TEST_F(TcpServerTest, APeerThatDoesNotReadIsCutOffWhenItsQueueReachesTheCap)
{
    const uint16_t port = startServer(Mode::Raw);
    auto idle = connect(port);
    auto reading = connect(port);
    const TcpConnection::Pointer toIdle = recorder_.connection(0);
    const TcpConnection::Pointer toReading = recorder_.connection(1);
    const std::string chunk(64 * 1024, 'q');
    // Far beyond the cap and what loopback sockets buffer.
    const size_t volume = 64 * 1024 * 1024;

    size_t sent = 0;
    size_t mostQueued = 0;
    bool cutOff = false;
    while (sent < volume && !cutOff) {
        // One chunk per job, so the worker can send between two of them. The check for the cut-off
        // is made in the same job as the send, so no chunk goes to a closed connection.
        onIo([&] {
            cutOff = toIdle->isClosed();
            if (cutOff)
                return;
            toIdle->send(chunk);
            sent += chunk.size();
            mostQueued = std::max(mostQueued, toIdle->queuedBytes());
        });
    }
    EXPECT_TRUE(cutOff) << sent << " bytes sent to a peer that read none of them";
    EXPECT_LE(mostQueued, TcpConnection::kMaximumQueuedBytes);
    EXPECT_TRUE(logged("ERROR", "bytes waiting for a peer that does not read them, more than the limit of 4194304"));
    ASSERT_EQ(recorder_.closesSoFar().size(), 1u);
    EXPECT_EQ(recorder_.closesSoFar()[0], std::make_pair(static_cast<const TcpConnection*>(toIdle.get()), false));
    // The close also drops what was still queued.
    onIo([&] { EXPECT_EQ(toIdle->queuedBytes(), 0u); });

    const size_t readVolume = 16 * 1024 * 1024;
    // Reads on a thread of its own, because a blocking read here would keep the loop below from
    // sending.
    std::future<size_t> received = std::async(std::launch::async, [&] {
        std::string into(readVolume, '\0');
        boost::system::error_code error;
        return boost::asio::read(*reading, boost::asio::buffer(into), error);
    });
    // A write at a time, each once the one before has gone out: the volume
    // counts for nothing, only what waits does.
    for (size_t given = 0; given < readVolume; given += chunk.size()) {
        std::promise<boost::system::error_code> written;
        // Waiting for each callback leaves one chunk queued at most, so 256 chunks, four times the
        // cap, pass without a close.
        onIo([&] { toReading->send(chunk, [&](const boost::system::error_code& e, size_t) { written.set_value(e); }); });
        auto outcome = written.get_future();
        ASSERT_EQ(outcome.wait_for(kWait), std::future_status::ready);
        ASSERT_FALSE(outcome.get());
    }
    ASSERT_EQ(received.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(received.get(), readVolume);
    EXPECT_FALSE(toReading->isClosed());
}

// Another program listens on the port asked for: the server takes a free
// port instead, says which, and clients reach it there.
TEST_F(TcpServerTest, APortHeldByAnotherSocketGivesWayToAFreeOne)
{
    // Port 0 lets the system choose, and the acceptor listens from its construction on. It holds
    // the port until the test ends; clientIo_ need not run for that.
    tcp::acceptor holder(clientIo_, tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
    const uint16_t held = holder.local_endpoint().port();

    const uint16_t port = startServer(Mode::Raw, held);
    EXPECT_NE(port, held);
    EXPECT_TRUE(logged("INFO ", "LocalTcpServer : port " + std::to_string(held) +
                                    " unavailable, listening on the free port " + std::to_string(port) + " instead"));
    EXPECT_TRUE(logged("ERROR", "Exception : "));
    auto client = connect(port);
    write(*client, "here");
    const TcpConnection::Pointer c = recorder_.connection(0);
    ASSERT_TRUE(test::waitFor([&] { return recorder_.joinedOf(c) == "here"; }, kWait));
}
