/*
 * Asks for the HTTP status of an address on a worker thread and waits a bounded time for it.
 * checkUrl runs the whole course: construct, start, waitFor, then result, whose value counts only
 * once waitFor has returned true. Caller and thread meet in one Shared block: its lock guards the
 * status, while the address and the factory are set before the thread starts and only read
 * afterwards.
 */
#include "net/UrlChecker.h"

#include "core/config/Logger.h"
#include "net/NetDownloaderFactory.h"

#include <boost/thread/thread.hpp>

#include <mutex>

namespace Vantor {

// What the checking thread shares with its caller; the thread holds its own
// reference, so the state outlives a caller that gave up waiting.
struct UrlChecker::Shared {
    std::wstring url;
    std::shared_ptr<const DownloaderFactory> downloaders;
    std::mutex lock;
    uint16_t result = 0;
};

UrlChecker::UrlChecker(const std::wstring& url, std::shared_ptr<const DownloaderFactory> downloaders)
    : shared_(std::make_shared<Shared>())
{
    shared_->url = url;
    shared_->downloaders = NetDownloaderFactory::orStandard(std::move(downloaders));
}

// A thread still running is left to finish alone: it holds what it shares.
UrlChecker::~UrlChecker() = default;

void UrlChecker::start()
{
    // Captures shared_ and not this: after a timeout the UrlChecker may be destroyed while the
    // thread still reads the address.
    thread_.start([shared = shared_] {
        try {
            LOG_INFO(L"Download with url %s", shared->url);
            const uint16_t status = shared->downloaders->create()->getHttpResponseCode(shared->url);
            {
                std::lock_guard<std::mutex> guard(shared->lock);
                shared->result = status;
            }
            boost::this_thread::interruption_point();
        } catch (const boost::thread_interrupted&) {
            LOG_INFO(L"Thread interrupted");
        }
    });
}

bool UrlChecker::waitFor(int32_t timeoutMs)
{
    if (!thread_.joinable()) {
        LOG_ERROR(L"The thread is no more related to this member");
        return false;
    }
    if (thread_.join(std::chrono::milliseconds(timeoutMs)))
        return true;
    LOG_ERROR(L"Unable to finish thread in time %dms", static_cast<int>(timeoutMs));
    thread_.interrupt();
    LOG_INFO(L"Thread interrupted");
    thread_.detach();
    return false;
}

uint16_t UrlChecker::result() const
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->result;
}

bool UrlChecker::checkUrl(const std::wstring& url, int32_t timeoutMs,
                          std::shared_ptr<const DownloaderFactory> downloaders)
{
    UrlChecker check(url, std::move(downloaders));
    check.start();
    if (!check.waitFor(timeoutMs)) {
        LOG_WARN(L"HTTP request timeout %d", static_cast<int>(timeoutMs));
        return false;
    }
    const uint16_t status = check.result();
    // 0 is the initial value of result and stays when the thread is interrupted before it stores a
    // status, so it counts as a failure: 200 and 302 pass, 0 and 404 do not.
    if (status != 0 && status < 400)
        return true;
    LOG_WARN(L"HTTP return code superior 400: %u", static_cast<unsigned>(status));
    return false;
}

} // namespace Vantor
