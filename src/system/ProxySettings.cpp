/*
 * Moves the player's proxy between ProxySettings and the options, and asks the system for its own
 * proxy entry. Loading and saving share one set of keys, so what one writes the other finds. The
 * system's answer is the default of the enabled flag, and a failed query counts as a disabled
 * proxy.
 */
#include "system/ProxySettings.h"

#include "core/Options.h"
#include "core/config/Logger.h"
#include "platform/SystemProxy.h"

namespace Vantor {

namespace {
// Renaming a key cuts off the values stored under the old name, and loading falls back to the
// defaults.
const char* const kEnabled = "Proxy.proxy-enabled";
const char* const kHost = "Proxy.proxy-url";
const char* const kPort = "Proxy.proxy-port";
const char* const kLogin = "Proxy.proxy-login";
const char* const kPassword = ProxySettings::kPasswordOption;
const char* const kType = "Proxy.proxy-type";
} // namespace

ProxySettings ProxySettings::loadProxySettings()
{
    Options& options = *Options::getInstance();
    ProxySettings settings;
    // The default is computed before getBool runs, so the system is queried on each load, even
    // when the option is set. The system's server is not copied into host.
    settings.enabled = options.getBool(kEnabled, getSystemProxySettings().enabled);
    settings.host = options.getString(kHost, "");
    settings.port = options.getUnsignedShort(kPort, 0);
    settings.login = options.getString(kLogin, "");
    // Has to stay paired with setScrambledString in saveProxySettings.
    settings.password = options.getScrambledString(kPassword, "");
    settings.type = options.getShort(kType, HTTP);
    return settings;
}

void ProxySettings::saveProxySettings(const ProxySettings& settings)
{
    Options& options = *Options::getInstance();
    options.setBool(kEnabled, settings.enabled);
    options.setString(kHost, settings.host);
    options.setUnsignedShort(kPort, settings.port);
    options.setString(kLogin, settings.login);
    options.setScrambledString(kPassword, settings.password);
    // The field has 32 bits and the option 16; the enum's values 1 to 3 fit.
    options.setShort(kType, static_cast<int16_t>(settings.type));
}

SystemProxySettings ProxySettings::getSystemProxySettings()
{
    try {
        const platform::SystemProxyQuery query = platform::querySystemProxy();
        // Each failure names the step that broke, and the caller gets the same disabled, empty
        // settings for each.
        switch (query.failure) {
        case platform::SystemProxyQuery::OPEN_SETTINGS:
            LOG_ERROR(L"Erreur lors de l'ouverture de la clef de registre : %d", static_cast<int>(query.errorCode));
            return {};
        case platform::SystemProxyQuery::READ_SERVER:
            LOG_ERROR(L"Erreur lors de la recuperation de la clef de registre 'ProxyServer' : %d",
                      static_cast<int>(query.errorCode));
            return {};
        case platform::SystemProxyQuery::READ_ENABLED:
            LOG_ERROR(L"Erreur lors de la recuperation de la clef de registre 'ProxyEnable' : %d",
                      static_cast<int>(query.errorCode));
            return {};
        case platform::SystemProxyQuery::NONE:
            break;
        }
        return {query.enabled, query.server};
    } catch (...) {
        // An exception from the query ends here, so loading the options can go on.
        LOG_ERROR(L"Erreur dans le getProxySettings");
        return {};
    }
}

} // namespace Vantor
