#pragma once

#include "support/TestSandbox.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Vantor::test {

namespace detail {
class ServerProcess;
}

// Debian's tinyproxy (/usr/bin/tinyproxy) as an HTTP proxy on 127.0.0.1 and a
// free port, in the foreground, with a generated configuration that admits
// only 127.0.0.1 and goes to origin servers directly. With credentials it asks
// for Basic authentication: a request without them gets 407 with
// Proxy-Authenticate, but one with wrong credentials gets 401 with
// WWW-Authenticate (tinyproxy 1.11's way). Tinyproxy takes only letters,
// digits, '-', '.' and '_' in them; others are refused with
// std::invalid_argument. Accepting connections when the
// constructor returns; stopped and reaped by the destructor. Create it on the
// thread that runs the test.
class TinyproxyServer {
public:
    explicit TinyproxyServer(std::optional<std::pair<std::string, std::string>> credentials = std::nullopt);
    ~TinyproxyServer();
    TinyproxyServer(const TinyproxyServer&) = delete;
    TinyproxyServer& operator=(const TinyproxyServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>", the proxy address for a client.
    std::string url() const;

private:
    TestSandbox directory_;
    std::unique_ptr<detail::ServerProcess> process_;
    uint16_t port_ = 0;
};

} // namespace Vantor::test
