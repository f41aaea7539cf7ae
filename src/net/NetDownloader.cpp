#include "net/NetDownloader.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "system/OwnFile.h"
#include "system/ProxySettings.h"

#include <boost/asio/ip/address.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <vantor/BuildSettings.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = boost::filesystem;

namespace Vantor {

std::atomic<int32_t> NetDownloader::downloadDelay_{0};
std::atomic<int32_t> NetDownloader::stallSeconds_{static_cast<int32_t>(kDefaultStallTimeout.count())};

namespace {

using Clock = std::chrono::steady_clock;

DownloadStatus classify(int32_t curlCode, uint16_t httpCode)
{
    if (curlCode != CURLE_OK && curlCode != CURLE_HTTP_RETURNED_ERROR)
        return DL_NETWORK_ERROR;
    return httpCode == 200 || httpCode == 205 || httpCode == 206 ? DL_OK : DL_HTTP_ERROR;
}

std::chrono::microseconds microsecondsSince(Clock::time_point start, Clock::time_point now)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(now - start);
}

bool isLiteralAddress(const std::string& host)
{
    boost::system::error_code error;
    boost::asio::ip::make_address(host, error);
    return !error;
}

// The schemes a transfer may use, asked for or redirected to.
constexpr const char* kAllowedSchemes = "http,https";

std::mutex caFileMutex;
std::string caFileOverride;

// The PEM file whose certificates alone HTTPS servers may chain to; empty:
// the system's store.
std::string trustedCertificatesFile()
{
    std::lock_guard<std::mutex> guard(caFileMutex);
    return caFileOverride.empty() ? std::string(VANTOR_CA_FILE) : caFileOverride;
}

// What a libcurl code says about a secure connection that was refused, or
// nullptr for codes that are not about one.
const wchar_t* secureConnectionFailure(int32_t curlCode)
{
    switch (curlCode) {
    case CURLE_PEER_FAILED_VERIFICATION:
        return L"the server's certificate failed verification";
    case CURLE_SSL_CACERT_BADFILE:
        return L"the trusted certificates cannot be read";
    case CURLE_SSL_CONNECT_ERROR:
        return L"no secure connection could be made";
    default:
        return nullptr;
    }
}

} // namespace

// One libcurl handle with its error buffer; options that libcurl refuses
// are logged and the transfer goes on, except the bounds the header lists:
// without one of them the transfer does not start.
struct NetDownloader::Transfer {
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* handle = nullptr;
    bool bounded = true;
    std::string caFile = trustedCertificatesFile(); // one answer for the whole transfer

    Transfer() { handle = curl_easy_init(); }
    ~Transfer()
    {
        if (handle != nullptr)
            curl_easy_cleanup(handle);
    }

    template <class Value>
    bool set(CURLoption option, Value value, const wchar_t* name)
    {
        if (curl_easy_setopt(handle, option, value) == CURLE_OK)
            return true;
        LOG_WARN(L"Failed to set %s [%s]", std::wstring(name), utf8ToWide(errorBuffer));
        return false;
    }

    template <class Value>
    void bound(CURLoption option, Value value, const wchar_t* name)
    {
        if (!set(option, value, name))
            bounded = false;
    }

    void applyCommonOptions(const ProxySettings& proxy)
    {
        set(CURLOPT_ERRORBUFFER, errorBuffer, L"CURLOPT_ERRORBUFFER");
        set(CURLOPT_CONNECTTIMEOUT, 60L, L"CURLOPT_CONNECTTIMEOUT");
        set(CURLOPT_FOLLOWLOCATION, 1L, L"CURLOPT_FOLLOWLOCATION");
        set(CURLOPT_AUTOREFERER, 1L, L"CURLOPT_AUTOREFERER");
        set(CURLOPT_FAILONERROR, 1L, L"CURLOPT_FAILONERROR");
        set(CURLOPT_NOPROGRESS, 0L, L"CURLOPT_NOPROGRESS");
        bound(CURLOPT_PROTOCOLS_STR, kAllowedSchemes, L"CURLOPT_PROTOCOLS_STR");
        bound(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes, L"CURLOPT_REDIR_PROTOCOLS_STR");
        bound(CURLOPT_MAXREDIRS, kMaximumRedirects, L"CURLOPT_MAXREDIRS");
        bound(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED), L"CURLOPT_NETRC");
        bound(CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond, L"CURLOPT_LOW_SPEED_LIMIT");
        bound(CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallTimeout().count()), L"CURLOPT_LOW_SPEED_TIME");
        applyVerification();
        applyProxy(proxy);
    }

    // libcurl verifies by default; the options are set all the same, as
    // bounds, so that no default of a libcurl build decides, and a libcurl
    // that refuses them does not start the transfer.
    void applyVerification()
    {
        bound(CURLOPT_SSL_VERIFYPEER, 1L, L"CURLOPT_SSL_VERIFYPEER");
        bound(CURLOPT_SSL_VERIFYHOST, 2L, L"CURLOPT_SSL_VERIFYHOST");
        if (caFile.empty())
            return;
        bound(CURLOPT_CAINFO, caFile.c_str(), L"CURLOPT_CAINFO");
        // The file replaces the store: libcurl would otherwise go on trusting
        // the directory of certificates its build names. Backends without
        // such a directory refuse the option, which leaves the same result.
        curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }

    std::wstring trustedName() const
    {
        return caFile.empty() ? std::wstring(L"the system's certificates") : utf8ToWide(caFile);
    }

    void applyProxy(const ProxySettings& proxy)
    {
        if (!proxy.enabled || proxy.host.empty() || proxy.port == 0)
            return;
        LOG_INFO(L"Using a proxy to connect %s:%u type %d", utf8ToWide(proxy.host), static_cast<unsigned>(proxy.port),
                 static_cast<int>(proxy.type));
        set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY), L"CURLOPT_PROXYAUTH");
        set(CURLOPT_PROXY, proxy.host.c_str(), L"CURLOPT_PROXY");
        set(CURLOPT_PROXYPORT, static_cast<long>(proxy.port), L"CURLOPT_PROXYPORT");
        // Without both, no credentials at all: a .netrc would hand the
        // player's passwords to whatever host the server's addresses name.
        if (!proxy.login.empty() && !proxy.password.empty()) {
            const std::string credentials = proxy.login + ":" + proxy.password;
            set(CURLOPT_PROXYUSERPWD, credentials.c_str(), L"CURLOPT_PROXYUSERPWD");
        }
        switch (proxy.type) {
        case ProxySettings::HTTP:
            set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP), L"CURLOPT_PROXYTYPE");
            break;
        case ProxySettings::SOCKS4:
            set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4A), L"CURLOPT_PROXYTYPE");
            break;
        case ProxySettings::SOCKS5:
            set(CURLOPT_PROXYTYPE,
                static_cast<long>(isLiteralAddress(proxy.host) ? CURLPROXY_SOCKS5 : CURLPROXY_SOCKS5_HOSTNAME),
                L"CURLOPT_PROXYTYPE");
            break;
        default:
            LOG_ERROR(L"Unknown proxy type, option xml corrupted: %d", static_cast<int>(proxy.type));
        }
    }

    uint16_t performAndReadStatus(const std::wstring& url, int32_t& curlCode)
    {
        if (!bounded) {
            LOG_ERROR(L"Download of %s not started : libcurl refused one of its limits", url);
            curlCode = CURLE_FAILED_INIT;
            return 0;
        }
        curlCode = curl_easy_perform(handle);
        if (curlCode == CURLE_UNSUPPORTED_PROTOCOL)
            LOG_ERROR(L"Download of %s refused : only http and https are allowed [%s]", url, utf8ToWide(errorBuffer));
        if (const wchar_t* failure = secureConnectionFailure(curlCode))
            LOG_ERROR(L"Download of %s refused : %s [%s]; trusted certificates: %s", url, std::wstring(failure),
                      utf8ToWide(errorBuffer), trustedName());
        long httpCode = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &httpCode);
        LOG_INFO(L"Download response %ld", httpCode);
        return static_cast<uint16_t>(httpCode);
    }
};

NetDownloader::NetDownloader(NetDownloaderListener* listener, ProxySettings proxy)
    : listener_(listener), proxy_(std::move(proxy))
{
}

NetDownloader::~NetDownloader() = default;

void NetDownloader::setDownloadDelay(int32_t milliseconds) { downloadDelay_.store(milliseconds, std::memory_order_relaxed); }

int32_t NetDownloader::getDownloadDelay() { return downloadDelay_.load(std::memory_order_relaxed); }

void NetDownloader::setStallTimeout(std::chrono::seconds timeout)
{
    stallSeconds_.store(static_cast<int32_t>(std::max<std::chrono::seconds::rep>(1, timeout.count())),
                        std::memory_order_relaxed);
}

std::chrono::seconds NetDownloader::stallTimeout()
{
    return std::chrono::seconds(stallSeconds_.load(std::memory_order_relaxed));
}

void NetDownloader::overrideCaFileForTesting(std::string path)
{
    std::lock_guard<std::mutex> guard(caFileMutex);
    caFileOverride = std::move(path);
}

bool NetDownloader::setRunning(bool running)
{
    std::lock_guard<std::mutex> guard(runningMutex_);
    if (running) {
        if (running_) {
            LOG_ERROR(L"Unable to download : downloader already running");
            return false;
        }
        running_ = true;
        return true;
    }
    if (!running_) {
        LOG_ERROR(L"Error while ending downloader : downloader doesn't seem to be running");
        return false;
    }
    running_ = false;
    return true;
}

// One transfer's body as the write callback sees it: where it goes, how much
// may still come, and why the callback refused a chunk.
struct NetDownloader::Sink {
    NetDownloader* downloader = nullptr; // told of the progress
    std::ostream* output = nullptr;
    uint64_t limit = 0; // bytes this transfer may deliver
    uint64_t received = 0;
    bool limitExceeded = false;
    bool interrupted = false;
};

void NetDownloader::runTransfer(DownloadResult& result, const std::wstring& url, std::ostream& output,
                                uint64_t resumeFrom, uint64_t sizeLimit)
{
    LOG_INFO(L"Downloading %s", url);
    transferStart_ = lastNotification_ = Clock::now();
    lastNotifiedBytes_ = 0;
    result.url = url;

    Sink sink;
    sink.downloader = this;
    sink.output = &output;
    sink.limit = sizeLimit > resumeFrom ? sizeLimit - resumeFrom : 0;
    Transfer transfer;
    if (transfer.handle == nullptr) {
        result.status = DL_NETWORK_ERROR;
        result.curlCode = CURLE_FAILED_INIT;
        result.httpCode = 0;
        return;
    }
    const std::string utf8Url = wideToUtf8(url);
    transfer.applyCommonOptions(proxy_);
    transfer.set(CURLOPT_HTTPGET, 1L, L"CURLOPT_HTTPGET");
    if (resumeFrom != 0)
        transfer.set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom), L"CURLOPT_RESUME_FROM_LARGE");
    transfer.set(CURLOPT_WRITEFUNCTION, &NetDownloader::writeCallback, L"CURLOPT_WRITEFUNCTION");
    transfer.set(CURLOPT_WRITEDATA, static_cast<void*>(&sink), L"CURLOPT_WRITEDATA");
    transfer.set(CURLOPT_URL, utf8Url.c_str(), L"CURLOPT_URL");
    transfer.set(CURLOPT_XFERINFOFUNCTION, &NetDownloader::progressCallback, L"CURLOPT_XFERINFOFUNCTION");
    transfer.set(CURLOPT_XFERINFODATA, static_cast<void*>(&sink), L"CURLOPT_XFERINFODATA");

    result.httpCode = transfer.performAndReadStatus(url, result.curlCode);
    result.interrupted = sink.interrupted;
    if (sink.limitExceeded) {
        // Refused by our callback, which libcurl reports as a write error;
        // the disk is not at fault, the server sent too much.
        LOG_ERROR(L"Download of %s stopped : the body exceeds its size limit of %llu bytes", url,
                  static_cast<unsigned long long>(sizeLimit));
        result.curlCode = CURLE_FILESIZE_EXCEEDED;
    }
    try {
        output.flush();
    } catch (...) {
        LOG_WARN(L"Unable to flush stream");
    }
    result.status = classify(result.curlCode, result.httpCode);
}

size_t NetDownloader::writeCallback(char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<Sink*>(userData);
    try {
        boost::this_thread::interruption_point();
        if (sink == nullptr || sink->output == nullptr)
            return 0;
        const uint64_t bytes = static_cast<uint64_t>(size) * count;
        if (bytes > sink->limit - sink->received) {
            sink->limitExceeded = true;
            return 0;
        }
        sink->received += bytes;
        std::ostream* output = sink->output;
        output->write(data, static_cast<std::streamsize>(bytes));
        if (output->fail() || output->bad()) {
            // A full disk or a failing device: going on would report a
            // download that never reached the disk as a success.
            LOG_ERROR(L"Error while writing data to buffer");
            return 0;
        }
        const int32_t delay = getDownloadDelay();
        if (delay != 0)
            boost::this_thread::sleep_for(boost::chrono::milliseconds(delay));
        return size * count;
    } catch (const boost::thread_interrupted&) {
        if (sink != nullptr)
            sink->interrupted = true;
        LOG_INFO(L"Thread interrupted while readingData from NetDownloader. Stopping download");
    } catch (const std::ios_base::failure& error) {
        LOG_ERROR(L"Erreur durant l'ecriture des donnees telechargees: %s", utf8ToWide(error.what()));
    } catch (...) {
        LOG_ERROR(L"Erreur durant l'ecriture des donnees telechargees ###################################");
    }
    return 0;
}

int NetDownloader::progressCallback(void* data, int64_t total, int64_t current, int64_t, int64_t)
{
    auto* sink = static_cast<Sink*>(data);
    // Called about once a second even while nothing arrives: a stalled
    // transfer never reaches the write callback, and a stop must not wait
    // for the stall limit.
    if (boost::this_thread::interruption_requested()) {
        if (sink != nullptr)
            sink->interrupted = true;
        LOG_INFO(L"Thread interrupted while waiting for data in NetDownloader. Stopping download");
        return 1;
    }
    NetDownloader* self = sink != nullptr ? sink->downloader : nullptr;
    if (self != nullptr && self->listener_ != nullptr)
        self->notifyProgress(static_cast<uint64_t>(current), static_cast<uint64_t>(total));
    return 0;
}

void NetDownloader::notifyProgress(uint64_t current, uint64_t total)
{
    const auto now = Clock::now();
    const auto elapsed = microsecondsSince(lastNotification_, now);
    if (elapsed < kMinimumNotificationInterval)
        return;
    const uint64_t delta = current - lastNotifiedBytes_;
    lastNotifiedBytes_ = current;
    lastNotification_ = now;
    listener_->onDownloadProgress(current, delta, total, elapsed, microsecondsSince(transferStart_, now));
}

DownloadResult NetDownloader::download(const std::wstring& url, const std::wstring& outputFile, uint64_t resumeFrom,
                                       uint64_t expectedSize)
{
    if (!setRunning(true)) {
        LOG_ERROR(L"Unable to download %s : downloader already running", url);
        return {url, DL_ALREADY_RUNNING, 0, 0};
    }
    DownloadResult result{url, DL_UNABLE_TO_OPEN_OUTPUT_FILE, 0, 0};
    const fs::path output(outputFile);
    bool directoryReady = true;
    try {
        const fs::path parent = output.parent_path();
        if (!parent.empty()) {
            if (!fs::exists(parent))
                fs::create_directories(parent);
            if (!fs::is_directory(parent)) {
                LOG_ERROR(L"Unable to open outputfile %s for NetDownloader::download : %s is not a valid directory",
                          outputFile, parent.wstring());
                directoryReady = false;
            }
        }
    } catch (const std::exception& error) {
        LOG_ERROR(L"Unable to open outputfile %s for Download: %s", outputFile, utf8ToWide(error.what()));
        directoryReady = false;
    }

    if (directoryReady) {
        // Never through a link left at the name: a resumed file is appended
        // to only when it is the regular file itself.
        using platform::OwnFileMode;
        std::unique_ptr<OwnFile> file;
        if (resumeFrom != 0) {
            try {
                file = std::make_unique<OwnFile>(output, platform::OwnFileOpening{OwnFileMode::Append});
                boost::system::error_code sizeError;
                const uintmax_t size = file->isOpen() ? fs::file_size(output, sizeError) : 0;
                const int64_t position = sizeError || !file->isOpen() ? -1 : static_cast<int64_t>(size);
                if (position < 0 || static_cast<uint64_t>(position) < resumeFrom) {
                    LOG_ERROR(L"Unable to resume %s : pos is %i, asked is %llu. Defaulting to full download",
                              outputFile, static_cast<int>(position), static_cast<unsigned long long>(resumeFrom));
                    resumeFrom = 0;
                } else if (static_cast<uint64_t>(position) > resumeFrom) {
                    // Bytes past the offset would be followed by the same
                    // bytes again from the server: the file is cut there first.
                    fs::resize_file(output, resumeFrom);
                }
            } catch (const std::exception& error) {
                LOG_ERROR(L"Unable to resume %s at %llu : exception %s", outputFile,
                          static_cast<unsigned long long>(resumeFrom), utf8ToWide(error.what()));
                resumeFrom = 0;
            }
        }
        if (resumeFrom == 0)
            file = std::make_unique<OwnFile>(output);
        if (!file->isOpen()) {
            result.status = DL_UNABLE_TO_OPEN_OUTPUT_STREAM;
        } else {
            runTransfer(result, url, file->stream(), resumeFrom, expectedSize);
            file->close();
        }
    }
    setRunning(false);
    return result;
}

template <class Text>
DownloadResult NetDownloader::downloadToText(const std::wstring& url, Text& out, uint64_t resumeFrom)
{
    if (!setRunning(true)) {
        LOG_ERROR(L"Unable to download %s : downloader already running", url);
        return {url, DL_ALREADY_RUNNING, 0, 0};
    }
    DownloadResult result{url, DL_NETWORK_ERROR, 0, 0};
    std::ostringstream body(std::ios::binary);
    runTransfer(result, url, body, resumeFrom, kTextSizeLimit);
    Text collected;
    if constexpr (std::is_same_v<Text, std::wstring>)
        collected = utf8ToWide(body.str());
    else
        collected = body.str();
    out.swap(collected);
    setRunning(false);
    return result;
}

DownloadResult NetDownloader::downloadToString(const std::wstring& url, std::string& out, uint64_t resumeFrom)
{
    return downloadToText(url, out, resumeFrom);
}

DownloadResult NetDownloader::downloadToWideString(const std::wstring& url, std::wstring& out, uint64_t resumeFrom)
{
    return downloadToText(url, out, resumeFrom);
}

uint16_t NetDownloader::getHttpResponseCode(const std::wstring& url)
{
    Transfer transfer;
    if (transfer.handle == nullptr)
        return 0;
    const std::string utf8Url = wideToUtf8(url);
    transfer.applyCommonOptions(proxy_);
    transfer.set(CURLOPT_URL, utf8Url.c_str(), L"CURLOPT_URL");
    transfer.set(CURLOPT_HTTPGET, 1L, L"CURLOPT_HTTPGET");
    transfer.set(CURLOPT_NOBODY, 1L, L"CURLOPT_NOBODY");
    // Progress stays on as for every transfer, but with nobody to tell:
    // without a function of ours libcurl would print its meter on stderr.
    transfer.set(CURLOPT_XFERINFOFUNCTION, &NetDownloader::progressCallback, L"CURLOPT_XFERINFOFUNCTION");
    transfer.set(CURLOPT_XFERINFODATA, static_cast<void*>(nullptr), L"CURLOPT_XFERINFODATA");
    // Otherwise the transfer's own code is not the caller's business, but a
    // redirect that may not be followed leaves no final status, only the
    // redirect's own, which would pass for an answer.
    int32_t curlCode = 0;
    const uint16_t status = transfer.performAndReadStatus(url, curlCode);
    if (curlCode == CURLE_UNSUPPORTED_PROTOCOL || curlCode == CURLE_TOO_MANY_REDIRECTS)
        return 0;
    return status;
}

bool NetDownloader::testNetwork()
{
    const std::wstring url = VantorConfiguration::getInstance()->getProperty(L"TEST_NETWORK_URL");
    LOG_INFO(L"Trying test URL : %s", url);
    NetDownloader downloader(nullptr, ProxySettings::loadProxySettings());
    const uint16_t code = downloader.getHttpResponseCode(url);
    return code >= 200 && code <= 399;
}

} // namespace Vantor
