#pragma once

#include "core/WorkerThread.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vantor {

class DownloaderFactory;

// Whether an address answers a HEAD request within a time limit. The request
// runs on a thread of its own; a caller waits no longer than its limit, and
// a thread still running afterwards finishes on its own, at the latest when
// the downloader's stall time has passed without an answer.
class UrlChecker {
public:
    // True when the answer came in time with a status from 1 to 399.
    static bool checkUrl(const std::wstring& url, int32_t timeoutMs,
                         std::shared_ptr<const DownloaderFactory> downloaders = nullptr);

    // The request goes through a downloader from the factory; null: the
    // program's own.
    explicit UrlChecker(const std::wstring& url, std::shared_ptr<const DownloaderFactory> downloaders = nullptr);
    ~UrlChecker();
    UrlChecker(const UrlChecker&) = delete;
    UrlChecker& operator=(const UrlChecker&) = delete;

    void start();
    // True when the thread ended within the limit; otherwise it is
    // interrupted and left to finish alone.
    bool waitFor(int32_t timeoutMs);
    uint16_t result() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    WorkerThread thread_;
};

} // namespace Vantor
