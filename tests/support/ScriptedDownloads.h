#pragma once

#include "net/Downloader.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vantor::test {

// What an address answers one request with.
struct ScriptedAnswer {
    // The whole file or text. A file request resuming at n receives the
    // bytes from n on, appended as NetDownloader appends them.
    std::string body;
    // 200 or 206: the body arrives; any other status: DL_HTTP_ERROR and
    // nothing arrives.
    uint16_t httpCode = 200;
    // Non-zero: the transfer breaks with this libcurl code (DL_NETWORK_ERROR)
    // once `delivered` bytes of the body have arrived.
    int32_t curlCode = 0;
    size_t delivered = 0;
    // The calling thread was asked to stop during the transfer.
    bool interrupted = false;
};

// One request as a downloader received it.
struct ScriptedRequest {
    enum Kind { File, Text, Head };
    std::wstring url;
    uint64_t resumeFrom = 0;
    Kind kind = File;

    bool operator==(const ScriptedRequest& other) const
    {
        return url == other.url && resumeFrom == other.resumeFrom && kind == other.kind;
    }
};

void PrintTo(const ScriptedRequest& request, std::ostream* out);

// A downloader factory whose downloaders answer from a script instead of the
// network, and record what they were asked, for the engine's policies
// (planning, resuming, checking) to be tested without a server. Addresses
// with no answer get 404. The downloaders may run on any thread.
class ScriptedDownloads : public DownloaderFactory {
public:
    // Every request to url gets this answer.
    void answer(const std::wstring& url, ScriptedAnswer answer);
    void serve(const std::wstring& url, std::string body) { answer(url, ScriptedAnswer{std::move(body)}); }
    // The next requests to url get these answers in turn, then the last one
    // over again.
    void answerInTurn(const std::wstring& url, std::vector<ScriptedAnswer> answers);

    std::vector<ScriptedRequest> requests() const;
    std::vector<std::wstring> requestedUrls() const;
    void clearRequests();

    std::unique_ptr<Downloader> create(NetDownloaderListener* listener = nullptr) const override;

private:
    class ScriptedDownloader;

    ScriptedAnswer take(const ScriptedRequest& request) const;

    mutable std::mutex mutex_;
    mutable std::map<std::wstring, std::deque<ScriptedAnswer>> answers_;
    mutable std::vector<ScriptedRequest> requests_;
};

} // namespace Vantor::test
