#pragma once

#include "io/ByteBuffer.h"
#include "io/ProtocolMessage.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Vantor::sample {

// The game's side of the remote-control protocol: requests out, answers in,
// over a loopback connection, blocking with time limits. Used by the sample
// game and by the tests that play the game's part.
class RemoteControlClient {
public:
    // Connects to 127.0.0.1; throws boost::system::system_error on failure.
    explicit RemoteControlClient(uint16_t port);

    void send(const io::ProtocolMessage& message);
    // Bytes exactly as given, for peers that do not follow the protocol.
    void sendRaw(const std::string& bytes);
    // The next message of the protocol, or nothing when none came in time or
    // the launcher closed the connection (see closed()). Frames of unknown
    // identifiers are skipped.
    std::shared_ptr<io::ProtocolMessage> receive(std::chrono::milliseconds timeout);
    bool closed() const { return closed_; }
    void close();

    // One line for a log: the class and its fields.
    static std::string describe(const io::ProtocolMessage& message);

private:
    bool readMore(std::chrono::steady_clock::time_point deadline);

    boost::asio::io_context ioContext_;
    boost::asio::ip::tcp::socket socket_;
    io::ByteBuffer received_;
    bool closed_ = false;
};

// The game's side of the sound proxy: "|"-terminated text messages.
class SoundClient {
public:
    // Connects to 127.0.0.1; throws boost::system::system_error on failure.
    explicit SoundClient(uint16_t port);

    // Appends the "|" when the text does not end with one.
    void send(std::string message);
    // The next message, "|" included, or nothing when none came in time or
    // the proxy closed the connection.
    std::optional<std::string> receive(std::chrono::milliseconds timeout);
    bool closed() const { return closed_; }
    void close();

private:
    boost::asio::io_context ioContext_;
    boost::asio::ip::tcp::socket socket_;
    std::string received_;
    bool closed_ = false;
};

// Reads once from the socket into the buffer within the deadline: false on
// time out or when the peer closed (closed is then set).
bool readSomeBefore(boost::asio::io_context& ioContext, boost::asio::ip::tcp::socket& socket, std::string& into,
                    std::chrono::steady_clock::time_point deadline, bool& closed);

} // namespace Vantor::sample
