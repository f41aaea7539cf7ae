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
class NetDownloader {
public:
    explicit NetDownloader(NetDownloaderListener* listener = nullptr);
    virtual ~NetDownloader();
    NetDownloader(const NetDownloader&) = delete;
    NetDownloader& operator=(const NetDownloader&) = delete;

    // Into a file; a non-zero resumeFrom appends to the partial file when it
    // holds at least that many bytes, else the whole file is fetched again.
    DownloadResult download(const std::wstring& url, const std::wstring& outputFile, uint64_t resumeFrom);
    DownloadResult downloadToString(const std::wstring& url, std::string& out, uint64_t resumeFrom);
    DownloadResult downloadToWideString(const std::wstring& url, std::wstring& out, uint64_t resumeFrom);
    // The status of a HEAD request; 0 when no answer came.
    uint16_t getHttpResponseCode(const std::wstring& url);

    // Whether the page named by TEST_NETWORK_URL answers with 200 to 399.
    static bool testNetwork();

    // Milliseconds slept after each received chunk by every transfer.
    static void setDownloadDelay(int32_t milliseconds);
    static int32_t getDownloadDelay();

    static constexpr std::chrono::milliseconds kMinimumNotificationInterval{100};

private:
    struct Transfer;

    bool setRunning(bool running);
    void runTransfer(DownloadResult& result, const std::wstring& url, std::ostream& output, uint64_t resumeFrom);
    void notifyProgress(uint64_t current, uint64_t total);
    template <class Text>
    DownloadResult downloadToText(const std::wstring& url, Text& out, uint64_t resumeFrom);

    static size_t writeCallback(char* data, size_t size, size_t count, void* stream);
    static int progressCallback(void* downloader, int64_t total, int64_t current, int64_t, int64_t);

    NetDownloaderListener* const listener_;
    std::mutex runningMutex_;
    bool running_ = false;
    std::chrono::steady_clock::time_point lastNotification_;
    uint64_t lastNotifiedBytes_ = 0;
    std::chrono::steady_clock::time_point transferStart_;

    static std::atomic<int32_t> downloadDelay_;
};

} // namespace Vantor
