#pragma once

#include "net/Downloader.h"
#include "system/ProxySettings.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

namespace Vantor {

// Every HTTP transfer of the program, through libcurl, with the proxy it
// was made with, progress reports and the process-wide speed limit.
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
// - .netrc is never read: credentials go only where the player set them;
// - an HTTPS server's certificate is always verified, its chain and its host
//   name, against the system's store or, when the build setting
//   VANTOR_CA_FILE names a file, against that file in place of the store. A
//   server that fails is refused before any of its body is taken, with an
//   ERROR line naming the address, what was trusted and libcurl's reason
//   (CURLE_PEER_FAILED_VERIFICATION; CURLE_SSL_CACERT_BADFILE when the file
//   cannot be read; CURLE_SSL_CONNECT_ERROR when no secure connection came
//   about at all).
// A HEAD request whose redirect leads past these bounds answers 0.
class NetDownloader : public Downloader {
public:
    // proxy is used as given for every transfer of this instance; the
    // default is none.
    explicit NetDownloader(NetDownloaderListener* listener = nullptr, ProxySettings proxy = {});
    ~NetDownloader() override;
    NetDownloader(const NetDownloader&) = delete;
    NetDownloader& operator=(const NetDownloader&) = delete;

    DownloadResult download(const std::wstring& url, const std::wstring& outputFile, uint64_t resumeFrom,
                            uint64_t expectedSize = kUnannouncedFileSizeLimit) override;
    DownloadResult downloadToString(const std::wstring& url, std::string& out, uint64_t resumeFrom) override;
    DownloadResult downloadToWideString(const std::wstring& url, std::wstring& out, uint64_t resumeFrom) override;
    uint16_t getHttpResponseCode(const std::wstring& url) override;

    // Whether the page named by TEST_NETWORK_URL answers with 200 to 399,
    // asked through the player's proxy.
    static bool testNetwork();

    // Milliseconds slept after each received chunk by every transfer.
    static void setDownloadDelay(int32_t milliseconds);
    static int32_t getDownloadDelay();

    // How long every transfer that starts from now on may stay below
    // kStallBytesPerSecond before it is abandoned; whole seconds, at least 1.
    // Process-wide, kDefaultStallTimeout until set (tests shorten it).
    static void setStallTimeout(std::chrono::seconds timeout);
    static std::chrono::seconds stallTimeout();

    // Trusts only the certificates of this PEM file for every transfer that
    // starts from now on, in place of the build setting, for the rest of the
    // process: tests serve HTTPS with a certificate authority of their own.
    // An empty path restores the build setting. Thread-safe.
    static void overrideCaFileForTesting(std::string path);

    static constexpr std::chrono::milliseconds kMinimumNotificationInterval{100};
    static constexpr long kMaximumRedirects = 10;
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
    const ProxySettings proxy_;
    std::mutex runningMutex_;
    bool running_ = false;
    std::chrono::steady_clock::time_point lastNotification_;
    uint64_t lastNotifiedBytes_ = 0;
    std::chrono::steady_clock::time_point transferStart_;

    static std::atomic<int32_t> downloadDelay_;
    static std::atomic<int32_t> stallSeconds_;
};

} // namespace Vantor
