// sample-sound-engine: stands in for the game's sound engine. Started by the
// launcher's sound proxy with "--tarn-engine-port=N", it connects to the
// proxy, logs every message on standard output, answers each game message
// with "engine:<message>" and ends on "0=>Quit()|" or when the proxy closes
// the connection. With "--log-file=PATH" the log goes to that file instead,
// for runs whose standard output nobody reads.
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

using boost::asio::ip::tcp;

namespace {

const std::string kQuit = "0=>Quit()";
const std::string kGoodBye = "0=>sayGoodBye();";

std::ofstream logFile;

void say(const std::string& text)
{
    std::ostream& out = logFile.is_open() ? logFile : std::cout;
    out << "[sample-sound-engine] " << text << std::endl;
}

// The value of "--name=" or nothing.
std::string option(int argc, char** argv, const std::string& name)
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(prefix, 0) == 0)
            return argument.substr(prefix.size());
    }
    return {};
}

// False when the engine is to stop.
bool handle(tcp::socket& socket, const std::string& message)
{
    say("received: " + message + "|");
    if (message == kQuit) {
        say("quitting");
        return false;
    }
    // A client that left gets no answer.
    if (message.rfind(kGoodBye, 0) == 0)
        return true;
    const std::string reply = "engine:" + message + "|";
    boost::asio::write(socket, boost::asio::buffer(reply));
    say("sent: " + reply);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string logPath = option(argc, argv, "log-file");
    if (!logPath.empty())
        logFile.open(logPath, std::ios::app);
    const uint16_t port = static_cast<uint16_t>(std::strtoul(option(argc, argv, "tarn-engine-port").c_str(), nullptr, 10));
    if (port == 0) {
        say("usage: sample-sound-engine --tarn-engine-port=N");
        return 2;
    }
    try {
        boost::asio::io_context ioContext;
        tcp::socket socket(ioContext);
        socket.connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port));
        say("connected to port " + std::to_string(port));
        std::string received;
        for (;;) {
            char chunk[4096];
            boost::system::error_code error;
            const std::size_t count = socket.read_some(boost::asio::buffer(chunk), error);
            if (error) {
                say("connection closed by the launcher");
                return 0;
            }
            received.append(chunk, count);
            for (size_t end = received.find('|'); end != std::string::npos; end = received.find('|')) {
                const std::string message = received.substr(0, end);
                received.erase(0, end + 1);
                if (!handle(socket, message))
                    return 0;
            }
        }
    } catch (const boost::system::system_error& e) {
        say(std::string("error: ") + e.what());
        return 1;
    }
}
