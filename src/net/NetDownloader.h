#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

namespace Vantor {

enum DownloadStatus : int32_t {
    DL_OK = 0,
    DL_NETWORK_ERROR = 1,
    DL_HTTP_ERROR = 2,
    DL_ALREADY_RUNNING = 4,
    DL_UNABLE_TO_OPEN_OUTPUT_FILE = 5,
    DL_UNABLE_TO_OPEN_OUTPUT_STREAM = 6,
};

// How a transfer ended. curlCode 0 or 22 (an HTTP error status) defer to the
// HTTP status: 200, 205 and 206 are successes.
struct DownloadResult {
    std::wstring url;
    DownloadStatus status = DL_NETWORK_ERROR;
    int32_t curlCode = 0;
    uint16_t httpCode = 0;
    // The transfer stopped because the calling thread was asked to end. The
    // request itself is used up by then, so callers that must end too learn
    // it here.
    bool interrupted = false;
};

class NetDownloaderListener {
public:
    virtual ~NetDownloaderListener() = default;
    // Called on the downloading thread at most every 100 ms. Byte counts are
    // this transfer's own: a resumed download does not count what was already
    // there, and total is what the server announced for the rest (0 while unknown).
    virtual void onDownloadProgress(uint64_t downloaded, uint64_t sinceLastBytes, uint64_t total,
                                    std::chrono::microseconds sinceLastTime, std::chrono::microseconds sinceStart) = 0;
};

// Every HTTP transfer of the program, through libcurl, with the player's
// proxy, progress reports and the process-wide speed limit. One transfer at a
// time per instance; failures come back in the result, never as exceptions.
// Interrupting the calling thread ends a transfer at its next chunk of data.
//
// Addresses, redirects and bodies come from the update server and are held
// to these bounds on every transfer, the HEAD request included; each ends as
// DL_NETWORK_ERROR with the libcurl code named:
// - only http and https, for the address asked and for every redirect: any
//   other scheme (file, gopher, ...) is refused before it is used, with an
//   ERROR line (CURLE_UNSUPPORTED_PROTOCOL);
// - at most kMaximumRedirects redirects (CURLE_TOO_MANY_REDIRECTS);
// - a body no larger than its limit, counted as the bytes arrive, so a server
//   that announces no length is held to it too: kTextSizeLimit for the text
//   forms, the caller's expected size for a file. The transfer stops at the
//   first chunk past the limit, with an ERROR line (CURLE_FILESIZE_EXCEEDED);
// - a transfer that receives fewer than kStallBytesPerSecond bytes a second
//   for stallTimeout() ends (CURLE_OPERATION_TIMEDOUT), so does a connection
//   not made within 60 s;
// - .netrc is never read: credentials go only where the player set them.
class NetDownloader {
public:
    explicit NetDownloader(NetDownloaderListener* listener = nullptr);
    virtual ~NetDownloader();
    NetDownloader(const NetDownloader&) = delete;
    NetDownloader& operator=(const NetDownloader&) = delete;

    // Into a file; a non-zero resumeFrom appends to the partial file when it
    // holds at least that many bytes, else the whole file is fetched again.
    // expectedSize is the size of the whole file (resumed bytes included):
    // a server sending more is cut off there. Callers that know the size
    // pass it; the default only bounds files nobody announced.
    DownloadResult download(const std::wstring& url, const std::wstring& outputFile, uint64_t resumeFrom,
                            uint64_t expectedSize = kUnannouncedFileSizeLimit);
    // Into memory, at most kTextSizeLimit bytes; a failed transfer leaves in
    // out what it received, at most the limit.
    DownloadResult downloadToString(const std::wstring& url, std::string& out, uint64_t resumeFrom);
    DownloadResult downloadToWideString(const std::wstring& url, std::wstring& out, uint64_t resumeFrom);
    // The final status of a HEAD request; 0 when no answer came, or when a
    // redirect led past the bounds above.
    uint16_t getHttpResponseCode(const std::wstring& url);

    // Whether the page named by TEST_NETWORK_URL answers with 200 to 399.
    static bool testNetwork();

    // Milliseconds slept after each received chunk by every transfer.
    static void setDownloadDelay(int32_t milliseconds);
    static int32_t getDownloadDelay();

    // How long every transfer that starts from now on may stay below
    // kStallBytesPerSecond before it is abandoned; whole seconds, at least 1.
    // Process-wide, kDefaultStallTimeout until set (tests shorten it).
    static void setStallTimeout(std::chrono::seconds timeout);
    static std::chrono::seconds stallTimeout();

    static constexpr std::chrono::milliseconds kMinimumNotificationInterval{100};
    static constexpr long kMaximumRedirects = 10;
    // Definitions, version lists, filters and news are a few KiB; far more is
    // a broken or hostile server, not a bigger file.
    static constexpr uint64_t kTextSizeLimit = 4 * 1024 * 1024;
    // For a file nobody announced a size for (the updater's own new build):
    // far above any build, far below what fills a disk.
    static constexpr uint64_t kUnannouncedFileSizeLimit = 512 * 1024 * 1024;
    static constexpr long kStallBytesPerSecond = 5;
    static constexpr std::chrono::seconds kDefaultStallTimeout{30};

private:
    struct Transfer;
    struct Sink;

    bool setRunning(bool running);
    void runTransfer(DownloadResult& result, const std::wstring& url, std::ostream& output, uint64_t resumeFrom,
                     uint64_t sizeLimit);
    void notifyProgress(uint64_t current, uint64_t total);
    template <class Text>
    DownloadResult downloadToText(const std::wstring& url, Text& out, uint64_t resumeFrom);

    static size_t writeCallback(char* data, size_t size, size_t count, void* sink);
    static int progressCallback(void* sink, int64_t total, int64_t current, int64_t, int64_t);

    NetDownloaderListener* const listener_;
    std::mutex runningMutex_;
    bool running_ = false;
    std::chrono::steady_clock::time_point lastNotification_;
    uint64_t lastNotifiedBytes_ = 0;
    std::chrono::steady_clock::time_point transferStart_;

    static std::atomic<int32_t> downloadDelay_;
    static std::atomic<int32_t> stallSeconds_;
};

} // namespace Vantor
