#pragma once

#include "net/Downloader.h"
#include "system/ProxySettings.h"

#include <functional>
#include <memory>

namespace Vantor {

// Makes NetDownloaders with the proxy its source gives at that moment, so a
// proxy the player changed holds from the next downloader on and never
// changes under a transfer.
class NetDownloaderFactory : public DownloaderFactory {
public:
    using ProxySource = std::function<ProxySettings()>;

    // By default, the player's proxy as the options hold it.
    explicit NetDownloaderFactory(ProxySource proxy = &ProxySettings::loadProxySettings);

    std::unique_ptr<Downloader> create(NetDownloaderListener* listener = nullptr) const override;

    // The program's factory, shared by every part that is handed none.
    static std::shared_ptr<const DownloaderFactory> standard();
    // factory itself, or standard() when it is null.
    static std::shared_ptr<const DownloaderFactory> orStandard(std::shared_ptr<const DownloaderFactory> factory);

private:
    ProxySource proxy_;
};

} // namespace Vantor
