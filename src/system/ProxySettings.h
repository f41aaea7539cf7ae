#pragma once

#include <cstdint>
#include <string>

namespace Vantor {

// The system's own proxy entry for the current user.
struct SystemProxySettings {
    bool enabled = false;
    std::string server;
};

// The player's proxy, kept in the options. The password is plain here and
// scrambled in the file; it never goes to the log.
struct ProxySettings {
    enum Type : int32_t { HTTP = 1, SOCKS4 = 2, SOCKS5 = 3 };

    // The option holding the scrambled password, for the parts that must
    // keep it out of what they hand on.
    static constexpr const char* kPasswordOption = "Proxy.proxy-password";

    bool enabled = false;
    std::string host;
    std::string login;
    std::string password;
    uint16_t port = 0;
    int32_t type = HTTP;

    // Missing entries: enabled follows the system, port 0 (no proxy used), type HTTP.
    static ProxySettings loadProxySettings();
    // Sets the options; the caller saves them.
    static void saveProxySettings(const ProxySettings& settings);
    static SystemProxySettings getSystemProxySettings();
};

} // namespace Vantor
