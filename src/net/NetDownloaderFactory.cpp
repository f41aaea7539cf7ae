/*
 * Builds downloaders on demand, asking the proxy source anew for each one, and offers one shared
 * factory to callers that bring none.
 */
#include "net/NetDownloaderFactory.h"

#include "net/NetDownloader.h"

namespace Vantor {

NetDownloaderFactory::NetDownloaderFactory(ProxySource proxy) : proxy_(std::move(proxy)) {}

std::unique_ptr<Downloader> NetDownloaderFactory::create(NetDownloaderListener* listener) const
{
    // An empty source cannot be called, so the downloader then gets default ProxySettings, which
    // mean no proxy.
    return std::make_unique<NetDownloader>(listener, proxy_ ? proxy_() : ProxySettings{});
}

std::shared_ptr<const DownloaderFactory> NetDownloaderFactory::standard()
{
    static const std::shared_ptr<const DownloaderFactory> factory = std::make_shared<NetDownloaderFactory>();
    return factory;
}

std::shared_ptr<const DownloaderFactory>
NetDownloaderFactory::orStandard(std::shared_ptr<const DownloaderFactory> factory)
{
    return factory ? std::move(factory) : standard();
}

} // namespace Vantor
