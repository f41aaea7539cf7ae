#include "platform/SystemProxy.h"

#include <cstdlib>

namespace Vantor::platform {

// The desktop's proxy reaches programs through the conventional variables.
SystemProxyQuery querySystemProxy()
{
    SystemProxyQuery query;
    for (const char* variable : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            query.enabled = true;
            query.server = value;
            break;
        }
    }
    return query;
}

} // namespace Vantor::platform
