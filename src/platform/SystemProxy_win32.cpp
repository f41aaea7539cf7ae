#include "platform/SystemProxy.h"

#include <windows.h>

namespace Vantor::platform {

SystemProxyQuery querySystemProxy()
{
    SystemProxyQuery query;
    HKEY key = nullptr;
    LONG status = ::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\",
                                  0, KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS) {
        query.failure = SystemProxyQuery::OPEN_SETTINGS;
        query.errorCode = status;
        return query;
    }
    char server[4096] = {};
    DWORD size = sizeof server - 1;
    status = ::RegQueryValueExA(key, "ProxyServer", nullptr, nullptr, reinterpret_cast<BYTE*>(server), &size);
    if (status != ERROR_SUCCESS) {
        ::RegCloseKey(key);
        query.failure = SystemProxyQuery::READ_SERVER;
        query.errorCode = status;
        return query;
    }
    DWORD enabled = 0;
    size = sizeof enabled;
    status = ::RegQueryValueExA(key, "ProxyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&enabled), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        query.failure = SystemProxyQuery::READ_ENABLED;
        query.errorCode = status;
        return query;
    }
    query.enabled = enabled == 1;
    query.server = server;
    return query;
}

} // namespace Vantor::platform
