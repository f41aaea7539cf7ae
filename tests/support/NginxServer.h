#pragma once

#include "support/TestSandbox.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Vantor::test {

namespace detail {
class ServerProcess;
}

// Debian's nginx (/usr/sbin/nginx) serving a directory on 127.0.0.1 and a free
// port: the real-server path for downloads (sendfile, ranges, keep-alive as
// in production). Runs in the foreground as one process with a generated
// configuration; its pid file, logs and temporary files live in a directory
// of its own. Accepting connections when the constructor returns; stopped
// and reaped by the destructor. Create it on the thread that runs the test.
class NginxServer {
public:
    struct Settings {
        // 0: a free port. A fixed port lets a test stop the server and start
        // it again at the same address, as a server that goes away and comes
        // back.
        uint16_t port = 0;
        // nginx's limit_rate in bytes per second for every response (0: none),
        // so a download lasts long enough to be interrupted.
        uint64_t bytesPerSecond = 0;
        // TLS with this certificate and key (PEM files) instead of plain
        // HTTP; url() then names localhost, which the test certificates
        // name, so that clients check the host as they would anywhere.
        boost::filesystem::path certificate{};
        boost::filesystem::path certificateKey{};
    };

    explicit NginxServer(boost::filesystem::path root);
    NginxServer(boost::filesystem::path root, const Settings& settings);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" (with TLS "https://localhost:<port>")
    // followed by path ("/patch.zip").
    std::string url(const std::string& path) const;
    // nginx's access log, one line per request: for tests that check what
    // a client asked for.
    boost::filesystem::path accessLog() const { return directory_ / "access.log"; }

private:
    TestSandbox directory_;
    std::unique_ptr<detail::ServerProcess> process_;
    uint16_t port_ = 0;
    bool tls_ = false;
};

} // namespace Vantor::test
