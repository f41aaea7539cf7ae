/*
 * Generates an nginx configuration for a document root and starts nginx with it through the shared
 * server launcher. The constructor hands the launcher a callback that writes the configuration for
 * a given port and returns the command line. The process and port that come back are kept for
 * url() and for shutdown.
 */
#include "support/NginxServer.h"

#include "support/ServerProcess.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <stdexcept>
#include <utility>

namespace fs = boost::filesystem;

namespace Vantor::test {
namespace {

const char* const nginxProgram = "/usr/sbin/nginx";

// One process without a master: it runs as whoever starts it (root or not)
// and so reads the files the test wrote; every path nginx would otherwise
// take from its build (/var/lib/nginx, /var/log/nginx, /run) points into our
// directory.
std::string configuration(const fs::path& directory, const fs::path& root, uint16_t port,
                          const NginxServer::Settings& settings)
{
    const auto inside = [&](const char* name) { return detail::quoted((directory / name).string()); };
    std::string text;
    text += "daemon off;\n";
    text += "master_process off;\n";
    text += "worker_processes 1;\n";
    // The pid file and error log names here must match the paths the constructor passes to
    // startServer.
    text += "pid " + inside("nginx.pid") + ";\n";
    text += "error_log " + inside("error.log") + " info;\n";
    text += "events { worker_connections 256; }\n";
    text += "http {\n";
    text += "  access_log " + inside("access.log") + ";\n";
    text += "  client_body_temp_path " + inside("client_body") + ";\n";
    text += "  proxy_temp_path " + inside("proxy") + ";\n";
    text += "  fastcgi_temp_path " + inside("fastcgi") + ";\n";
    text += "  uwsgi_temp_path " + inside("uwsgi") + ";\n";
    text += "  scgi_temp_path " + inside("scgi") + ";\n";
    text += "  default_type application/octet-stream;\n";
    text += "  sendfile on;\n";
    text += "  keepalive_timeout 30s;\n";
    text += "  server {\n";
    // A certificate path alone switches TLS on; the key path is then used as well.
    const bool tls = !settings.certificate.empty();
    text += "    listen 127.0.0.1:" + std::to_string(port) + (tls ? " ssl" : "") + ";\n";
    text += "    server_name localhost;\n";
    if (tls) {
        // Made absolute because nginx resolves a relative certificate path against its own
        // configuration directory, not the test's working directory.
        text += "    ssl_certificate " + detail::quoted(fs::absolute(settings.certificate).string()) + ";\n";
        text += "    ssl_certificate_key " + detail::quoted(fs::absolute(settings.certificateKey).string()) + ";\n";
    }
    text += "    root " + detail::quoted(root.string()) + ";\n";
    // With 0 the directive is left out, and nginx does not limit the rate by default.
    if (settings.bytesPerSecond > 0)
        text += "    limit_rate " + std::to_string(settings.bytesPerSecond) + ";\n";
    text += "  }\n";
    text += "}\n";
    return text;
}

} // namespace

NginxServer::NginxServer(fs::path root) : NginxServer(std::move(root), Settings{}) {}

NginxServer::NginxServer(fs::path root, const Settings& settings)
{
    if (!fs::exists(nginxProgram))
        throw std::runtime_error(std::string(nginxProgram) + " is missing: run scripts/setup.sh");
    // nginx gets its own directory as prefix through -p, and a relative root would be looked up
    // there.
    root = fs::absolute(root);
    const fs::path directory = directory_.path();
    const fs::path configurationFile = directory / "nginx.conf";
    // The port is a parameter of the callback, so the file is written for exactly the port that
    // the command will use.
    auto started = detail::startServer(
        "nginx",
        [&](uint16_t port) {
            // The stream is a temporary: it is flushed and closed at the end of this statement,
            // before the command that reads the file is returned.
            std::ofstream(configurationFile.string(), std::ios::trunc)
                << configuration(directory, root, port, settings);
            // -e: the error log before the configuration is read, which would
            // otherwise be the one compiled in.
            return std::vector<std::string>{nginxProgram,          "-p", directory.string() + "/", "-c",
                                            configurationFile.string(), "-e", (directory / "error.log").string()};
        },
        directory / "nginx.pid", directory / "output.log", directory / "error.log", settings.port);
    process_ = std::move(started.process);
    port_ = started.port;
    tls_ = !settings.certificate.empty();
}

// Defined here, where ServerProcess is a complete type, as unique_ptr needs to delete it. Members
// go in reverse order of declaration, so process_ is destroyed while directory_ still exists.
NginxServer::~NginxServer() = default;

std::string NginxServer::url(const std::string& path) const
{
    return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

} // namespace Vantor::test
