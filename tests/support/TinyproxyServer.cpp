/*
 * Runs a tinyproxy process on a loopback port with a configuration written for it. The constructor
 * checks the program and the credentials first, then passes a callback to the shared server
 * starter, which supplies a port and gets back the command line. Configuration, logs and process
 * id file all live in the object's own temporary directory.
 */
#include "support/TinyproxyServer.h"

#include "support/ServerProcess.h"

#include <boost/filesystem/operations.hpp>

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace Vantor::test {
namespace {

const char* const tinyproxyProgram = "/usr/bin/tinyproxy";

// What tinyproxy 1.11's configuration parser accepts for a BasicAuth word;
// anything else makes it stop with a syntax error.
bool isPlainWord(const std::string& word)
{
    if (word.empty())
        return false;
    // The cast matters: isalnum is undefined for the negative values a plain char can have.
    for (const char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

} // namespace

TinyproxyServer::TinyproxyServer(std::optional<std::pair<std::string, std::string>> credentials)
{
    if (!fs::exists(tinyproxyProgram))
        throw std::runtime_error(std::string(tinyproxyProgram) + " is missing: run scripts/setup.sh");
    // Checked before anything is written or started, so a password such as "a b" gives this
    // exception and not a failed start.
    if (credentials && (!isPlainWord(credentials->first) || !isPlainWord(credentials->second)))
        throw std::invalid_argument("tinyproxy takes only letters, digits, '-', '.' and '_' in a user name or password");
    const fs::path directory = directory_.path();
    const fs::path configurationFile = directory / "tinyproxy.conf";
    auto started = detail::startServer(
        "tinyproxy",
        [&](uint16_t port) {
            // Truncating means that a further call with another port leaves no old lines behind.
            std::ofstream out(configurationFile.string(), std::ios::trunc);
            out << "Port " << port << "\n"
                << "Listen 127.0.0.1\n"
                << "Allow 127.0.0.1\n"
                << "Timeout 60\n"
                << "MaxClients 64\n"
                << "LogLevel Info\n"
                << "LogFile " << detail::quoted((directory / "tinyproxy.log").string()) << "\n"
                << "PidFile " << detail::quoted((directory / "tinyproxy.pid").string()) << "\n";
            if (credentials)
                out << "BasicAuth " << credentials->first << " " << credentials->second << "\n";
            // -d keeps tinyproxy in the foreground, so the started process is the server itself.
            // The stream closes as the callback returns, so the file is complete before the
            // command can be used.
            return std::vector<std::string>{tinyproxyProgram, "-d", "-c", configurationFile.string()};
        },
        directory / "tinyproxy.pid", directory / "output.log", directory / "tinyproxy.log");
    process_ = std::move(started.process);
    port_ = started.port;
}

// Defined here because unique_ptr needs the complete ServerProcess to delete it. Members go in
// reverse order: the process before the directory that holds its files.
TinyproxyServer::~TinyproxyServer() = default;

std::string TinyproxyServer::url() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

} // namespace Vantor::test
