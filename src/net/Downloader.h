#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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

// What the engine asks of an HTTP client: a file, a text, or the status of
// a HEAD request, one transfer at a time per instance. Failures come back in
// the result, never as exceptions; a transfer ended because the calling
// thread was interrupted says so in DownloadResult::interrupted.
// NetDownloader is the program's own; tests script one.
class Downloader {
public:
    virtual ~Downloader() = default;

    // Into a file; a non-zero resumeFrom appends to the partial file when it
    // holds at least that many bytes, else the whole file is fetched again.
    // expectedSize is the size of the whole file (resumed bytes included):
    // a server sending more is cut off there. Callers that know the size
    // pass it; the default only bounds files nobody announced.
    virtual DownloadResult download(const std::wstring& url, const std::wstring& outputFile, uint64_t resumeFrom,
                                    uint64_t expectedSize = kUnannouncedFileSizeLimit) = 0;
    // Into memory, at most kTextSizeLimit bytes; a failed transfer leaves in
    // out what it received, at most the limit.
    virtual DownloadResult downloadToString(const std::wstring& url, std::string& out, uint64_t resumeFrom) = 0;
    virtual DownloadResult downloadToWideString(const std::wstring& url, std::wstring& out, uint64_t resumeFrom) = 0;
    // The final status of a HEAD request; 0 when no answer came.
    virtual uint16_t getHttpResponseCode(const std::wstring& url) = 0;

    // Definitions, version lists, filters and news are a few KiB; far more is
    // a broken or hostile server, not a bigger file.
    static constexpr uint64_t kTextSizeLimit = 4 * 1024 * 1024;
    // For a file nobody announced a size for (the updater's own new build):
    // far above any build, far below what fills a disk.
    static constexpr uint64_t kUnannouncedFileSizeLimit = 512 * 1024 * 1024;
};

// Makes the downloaders of one part of the engine. Each caller asks for a
// fresh one per transfer (or per run), so settings the player changed in
// between, such as the proxy, hold from the next transfer on.
class DownloaderFactory {
public:
    virtual ~DownloaderFactory() = default;
    // listener, when given, hears the transfers' progress; it is not owned.
    virtual std::unique_ptr<Downloader> create(NetDownloaderListener* listener = nullptr) const = 0;
};

} // namespace Vantor
