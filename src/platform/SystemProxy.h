#pragma once

#include <string>

namespace Vantor::platform {

// What the system's own settings say about a proxy for the current user.
struct SystemProxyQuery {
    enum Failure { NONE, OPEN_SETTINGS, READ_SERVER, READ_ENABLED };
    Failure failure = NONE;
    long errorCode = 0; // the system's code for the failed step
    bool enabled = false;
    std::string server; // as the system stores it
};

SystemProxyQuery querySystemProxy();

} // namespace Vantor::platform
