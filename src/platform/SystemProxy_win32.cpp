/*
 * Reads the current user's Internet Settings in a fixed order: open the key, read the server, then
 * the switch. The first step that fails ends the query with its own failure value and system code,
 * leaving enabled false and server empty.
 */
#include "platform/SystemProxy.h"
#include "platform/WideText_win32.h"

#include <windows.h>

#include <vector>

namespace Vantor::platform {

namespace {

// The server as stored, whatever its length; a text without its
// terminating zero is taken as it is.
LONG readServer(HKEY key, std::string& server)
{
    DWORD type = 0;
    DWORD size = 0;
    LONG status = ::RegQueryValueExW(key, L"ProxyServer", nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS)
        return status;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    // The extra element keeps the text zero-terminated whatever was stored, and makes room for an
    // odd size: 5 bytes give 3 elements, which is 6 bytes.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    status = ::RegQueryValueExW(key, L"ProxyServer", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
    if (status == ERROR_SUCCESS)
        server = detail::narrow(std::wstring(text.data()));
    return status;
}

} // namespace

SystemProxyQuery querySystemProxy()
{
    SystemProxyQuery query;
    HKEY key = nullptr;
    LONG status = ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                  0, KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS) {
        query.failure = SystemProxyQuery::OPEN_SETTINGS;
        query.errorCode = status;
        return query;
    }
    std::string server;
    // A user without a ProxyServer value ends here as READ_SERVER, and ProxyEnable is not looked
    // at.
    status = readServer(key, server);
    if (status != ERROR_SUCCESS) {
        ::RegCloseKey(key);
        query.failure = SystemProxyQuery::READ_SERVER;
        query.errorCode = status;
        return query;
    }
    DWORD enabled = 0;
    DWORD size = sizeof enabled;
    status = ::RegQueryValueExW(key, L"ProxyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&enabled), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        query.failure = SystemProxyQuery::READ_ENABLED;
        query.errorCode = status;
        return query;
    }
    // The server is handed over even when the proxy is switched off, so callers must check enabled
    // before using it.
    query.enabled = enabled == 1;
    query.server = server;
    return query;
}

} // namespace Vantor::platform
