/*
 * Runs an HTTP server on a loopback port whose misbehaviour is chosen per request through query
 * parameters: delays, stalls, throttling, cut or corrupted bodies, redirects and other statuses.
 * One thread accepts connections and gives each its own thread, which reads a request, records it
 * and answers it until the connection ends. The After value of an answer tells that loop whether
 * to keep the connection, close it or reset it. One mutex guards the files, the recorded requests
 * and the stop flag, and a condition variable cuts pauses short when the server stops.
 */
#include "support/FaultServer.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <variant>

namespace fs = boost::filesystem;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace Vantor::test {
namespace {

// The head size is checked between reads, so the pending bytes can pass this limit by one read
// before the request is given up.
constexpr size_t maxHeadSize = 64 * 1024;
constexpr uint64_t maxRequestBody = 16 * 1024 * 1024;
constexpr size_t chunkSize = 64 * 1024;
// A stall without a length still ends: every wait of a test server is bounded.
constexpr auto longestStall = std::chrono::minutes(10);
// How often a pause looks whether the client has gone.
constexpr auto pauseSlice = std::chrono::milliseconds(50);

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can have.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Case is ignored in the text only: the prefix has to be given in lower case, or it cannot match.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && lowerCase(text.substr(0, prefix.size())) == prefix;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "+" stays itself: a redirect target or a file name may contain one.
std::string percentDecode(std::string_view text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // An incomplete or invalid escape is copied as it stands, so "%2" and "%zz" come out
        // unchanged, while "%41" becomes 4 * 16 + 1 = 65, the letter A.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Strict on purpose of its callers' checks: the whole text has to be decimal digits that fit 64
// bits. Empty text, "12x", "-1" and an overflowing number all give nothing.
std::optional<uint64_t> parseNumber(std::string_view text)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// An empty optional means that the fault was not asked for, which is not the same as zero:
// drop_after=0 ends the connection before the first body byte.
struct Faults {
    std::optional<int> status;
    uint64_t redirects = 0;
    std::optional<std::string> redirect;
    bool ignoreRanges = false;
    std::optional<uint64_t> delayMs;
    std::optional<uint64_t> stallMs;
    // Counted in body bytes sent for this answer, like dropAfter and resetAfter, so a range
    // request starts again from zero.
    std::optional<uint64_t> stallAfter;
    std::optional<uint64_t> throttleBps;
    std::optional<uint64_t> dropAfter;
    std::optional<uint64_t> resetAfter;
    std::optional<uint64_t> truncate;
    // A position in the whole content, not in the part sent: for a range that starts at 500,
    // corrupt_at=600 changes the 101st byte sent.
    std::optional<uint64_t> corruptAt;
    bool noLength = false;
    bool endless = false;
};

// The faults the query asks for, or the name of the first parameter whose
// value makes no sense.
std::variant<Faults, std::string> readFaults(const std::map<std::string, std::string>& query)
{
    Faults faults;
    // Numeric parameters share one loop through pointers to members, so a new one needs a field in
    // Faults and a row here.
    const std::pair<const char*, std::optional<uint64_t> Faults::*> counts[] = {
        {"delay_ms", &Faults::delayMs},         {"stall_ms", &Faults::stallMs},
        {"stall_after", &Faults::stallAfter},   {"throttle_bps", &Faults::throttleBps},
        {"drop_after", &Faults::dropAfter},     {"reset_after", &Faults::resetAfter},
        {"truncate", &Faults::truncate},        {"corrupt_at", &Faults::corruptAt},
    };
    for (const auto& [name, member] : counts) {
        const auto found = query.find(name);
        if (found == query.end())
            continue;
        // The empty result of a failed parse is stored first and then tested, which tells a bad
        // value from an absent parameter.
        faults.*member = parseNumber(found->second);
        if (!(faults.*member))
            return std::string(name);
    }
    // sendBody divides by this rate.
    if (faults.throttleBps && *faults.throttleBps == 0)
        return std::string("throttle_bps");
    if (const auto found = query.find("status"); found != query.end()) {
        const auto status = parseNumber(found->second);
        // A 1xx status is refused because it is only interim in HTTP: the client would go on
        // waiting for a final response.
        if (!status || *status < 200 || *status > 599)
            return std::string("status");
        faults.status = static_cast<int>(*status);
    }
    if (const auto found = query.find("redirects"); found != query.end()) {
        const auto hops = parseNumber(found->second);
        if (!hops)
            return std::string("redirects");
        faults.redirects = *hops;
    }
    if (const auto found = query.find("redirect"); found != query.end()) {
        if (found->second.empty())
            return std::string("redirect");
        faults.redirect = found->second;
    }
    // The switch-like parameters accept a single value each. Another value is reported by name and
    // ends as a 400 in answer, whereas a parameter with an unknown name is ignored.
    if (const auto found = query.find("ranges"); found != query.end()) {
        if (found->second != "ignore")
            return std::string("ranges");
        faults.ignoreRanges = true;
    }
    if (const auto found = query.find("length"); found != query.end()) {
        if (found->second != "none")
            return std::string("length");
        faults.noLength = true;
    }
    if (const auto found = query.find("endless"); found != query.end()) {
        if (found->second != "1")
            return std::string("endless");
        faults.endless = true;
    }
    return faults;
}

// A response body: an in-memory string or a file on disk, read by position.
class Content {
public:
    // Sharing the string keeps its bytes alive while they are being sent, even if addFile replaces
    // the entry meanwhile. size_ may read memory_ here because memory_ is declared, and so
    // initialised, first.
    explicit Content(std::shared_ptr<const std::string> memory)
        : memory_(std::move(memory)), size_(memory_->size())
    {
    }
    Content(const fs::path& file, uint64_t size) : file_(file.string(), std::ios::binary), size_(size) {}

    uint64_t size() const { return size_; }

    // All or nothing: true means that exactly count bytes were written to out. A file that has
    // become shorter than the size taken at the start gives false, and sendBody then closes the
    // connection.
    bool read(uint64_t position, char* out, size_t count)
    {
        if (position + count > size_)
            return false;
        if (memory_) {
            std::copy_n(memory_->data() + position, count, out);
            return true;
        }
        file_.seekg(static_cast<std::streamoff>(position));
        file_.read(out, static_cast<std::streamsize>(count));
        return static_cast<size_t>(file_.gcount()) == count;
    }

private:
    std::shared_ptr<const std::string> memory_;
    std::ifstream file_;
    uint64_t size_ = 0;
};

struct ByteRange {
    uint64_t first = 0;
    uint64_t length = 0;
};

// What a Range header asks of a body of the given size. A header we do not
// take (several ranges, nonsense) asks for the whole body: a server may
// always answer a range request in full.
struct RangeAnswer {
    enum Kind { whole, part, unsatisfiable } kind = whole;
    ByteRange range;
};

RangeAnswer requestedRange(const std::string& header, uint64_t size)
{
    std::string_view value = trim(header);
    if (!startsWith(value, "bytes="))
        return {};
    value.remove_prefix(6);
    const size_t dash = value.find('-');
    if (value.find(',') != std::string_view::npos || dash == std::string_view::npos)
        return {};
    const std::string_view from = trim(value.substr(0, dash));
    const std::string_view to = trim(value.substr(dash + 1));
    // The suffix form asks for the last bytes: "bytes=-200" of 1000 gives first 800 and length
    // 200. A suffix longer than the body is cut to the whole body, which still counts as a part.
    if (from.empty()) {
        const auto suffix = parseNumber(to);
        if (!suffix)
            return {};
        if (*suffix == 0 || size == 0)
            return {RangeAnswer::unsatisfiable, {}};
        const uint64_t length = std::min(*suffix, size);
        return {RangeAnswer::part, {size - length, length}};
    }
    const auto first = parseNumber(from);
    // An open end becomes the largest number and is cut to the last byte below: "bytes=900-" of
    // 1000 gives min(UINT64_MAX, 999) - 900 + 1 = 100 bytes.
    const auto last = to.empty() ? std::optional<uint64_t>(UINT64_MAX) : parseNumber(to);
    if (!first || !last || *last < *first)
        return {};
    // This also catches an empty body, for which size - 1 in the next step would wrap around.
    if (*first >= size)
        return {RangeAnswer::unsatisfiable, {}};
    return {RangeAnswer::part, {*first, std::min(*last, size - 1) - *first + 1}};
}

void setCloseOnExec(int fd)
{
    // Children that tests start (nginx, tinyproxy, the program under test)
    // must not hold our sockets open after we close them.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool clientLeft(int fd)
{
    // The zero timeout makes this a glance that does not block. Waiting request bytes do not
    // count, since POLLIN is not asked for, but a client that has only shut down its sending side
    // is taken as gone.
    pollfd state{fd, POLLRDHUP, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace

std::string FaultServer::Request::header(const std::string& name) const
{
    // Names are stored in lower case by readRequest, so the lookup needs lower case too. An absent
    // header and an empty one both give an empty string.
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

class FaultServer::Impl {
public:
    explicit Impl(fs::path documentRoot);
    ~Impl() { stop(); }
    void stop();

    std::string url(const std::string& pathAndQuery) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + pathAndQuery;
    }

    // Set before the accept thread starts and not changed afterwards, so it is read without the
    // mutex.
    uint16_t port = 0;
    const fs::path documentRoot;
    mutable std::mutex mutex;
    // Keys are decoded paths with a leading slash, as addFile stores them.
    std::map<std::string, std::shared_ptr<const std::string>> files;
    std::vector<Request> requests;

private:
    // The accept thread creates and removes these entries, and the connection's own thread reports
    // its end through fd and finished. Both fields are used under the mutex.
    struct Connection {
        std::thread thread;
        int fd = -1; // -1 once its thread has closed the socket
        bool finished = false;
    };

    // A request as read, with what answering it needs beyond the record.
    struct Incoming {
        Request request;
        // Kept undecoded so that redirectTarget can repeat the escapes exactly as the client sent
        // them.
        std::string rawPath;
        std::string rawQuery;
        bool keepAlive = true;
    };

    enum class After { keepOpen, close, reset };

    void acceptConnections();
    void serve(tcp::socket& socket);
    std::optional<Incoming> readRequest(tcp::socket& socket, std::string& pending);
    After answer(tcp::socket& socket, const Incoming& incoming);
    std::optional<Content> findContent(const std::string& path) const;
    bool sendHead(tcp::socket& socket, int status, const std::vector<std::pair<std::string, std::string>>& headers,
                  bool keepAlive);
    After sendBody(tcp::socket& socket, Content& content, ByteRange range, const Faults& faults);
    After answerSimply(tcp::socket& socket, const Incoming& incoming, int status, const std::string& body,
                       const Faults& faults, std::vector<std::pair<std::string, std::string>> headers = {});
    std::string redirectTarget(const Incoming& incoming, const Faults& faults) const;
    // Waits until the deadline; false when the server stops or the client left first.
    bool pauseUntil(int fd, Clock::time_point deadline);

    // Has to be declared before the acceptor, which is built on it and must be destroyed first.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::once_flag stopOnce_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::list<Connection> connections_;
    std::thread acceptThread_;
};

// Port 0 lets the system pick a free port, which is then read back. The acceptor is already
// listening when the constructor returns, so a client may connect at once.
FaultServer::Impl::Impl(fs::path root)
    : documentRoot(std::move(root)), acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0))
{
    setCloseOnExec(acceptor_.native_handle());
    port = acceptor_.local_endpoint().port();
    acceptThread_ = std::thread([this] { acceptConnections(); });
}

void FaultServer::Impl::stop()
{
    // Both an explicit stop and the destructor come here. The second call does nothing, and a
    // concurrent one waits until the first has finished.
    std::call_once(stopOnce_, [this] {
        {
            std::lock_guard lock(mutex);
            stopping_ = true;
        }
        wake_.notify_all();
        // Closing a socket does not wake a thread blocked on it; shutting it
        // down does, for accept as for read and write.
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        // The accept thread has to be gone before the connections are shut down, or it could add
        // one that nobody wakes.
        acceptThread_.join();
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        {
            std::lock_guard lock(mutex);
            for (Connection& connection : connections_)
                if (connection.fd >= 0)
                    ::shutdown(connection.fd, SHUT_RDWR);
        }
        // No lock is held here, because each connection thread takes the mutex before it ends and
        // joining under it would deadlock.
        for (Connection& connection : connections_)
            connection.thread.join();
        connections_.clear();
    });
}

void FaultServer::Impl::acceptConnections()
{
    for (;;) {
        tcp::socket socket(io_);
        boost::system::error_code error;
        acceptor_.accept(socket, error);
        // Held for the rest of the round, so a new entry is complete before its thread can mark it
        // finished.
        std::unique_lock lock(mutex);
        // Tested before the error, since stop makes accept fail by shutting the listening socket
        // down.
        if (stopping_)
            return;
        // Threads that have ended are joined here, so the list does not grow with the number of
        // connections served. Joining under the mutex is possible because finished becomes visible
        // only after the thread has released it.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->finished) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        if (error) {
            // Out of descriptors or an aborted handshake: try again shortly.
            wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; });
            continue;
        }
        setCloseOnExec(socket.native_handle());
        socket.set_option(tcp::no_delay(true), error); // small throttled chunks leave at once
        // The thread keeps a reference to this entry, which stays valid because a list does not
        // move its elements when others come or go.
        Connection& connection = connections_.emplace_back();
        connection.fd = socket.native_handle();
        connection.thread = std::thread([this, &connection, socket = std::move(socket)]() mutable {
            serve(socket);
            // Closing the socket and clearing fd form one step under the mutex. Otherwise stop
            // could shut down a descriptor number that the system has already given to something
            // else.
            std::lock_guard finishLock(mutex);
            boost::system::error_code ignored;
            socket.close(ignored);
            connection.fd = -1;
            connection.finished = true;
        });
    }
}

void FaultServer::Impl::serve(tcp::socket& socket)
{
    // Bytes that arrive after the end of one request are the start of the next, so this buffer
    // lives as long as the connection.
    std::string pending;
    for (;;) {
        const std::optional<Incoming> incoming = readRequest(socket, pending);
        if (!incoming)
            return;
        {
            std::lock_guard lock(mutex);
            // Recorded before it is answered, so a test can see a request whose answer is still
            // delayed or stalled.
            requests.push_back(incoming->request);
        }
        const After after = answer(socket, *incoming);
        boost::system::error_code ignored;
        if (after == After::reset) {
            // With a linger time of zero the close that follows drops unsent data and sends a
            // reset instead of an orderly end.
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
            return;
        }
        if (after == After::close) {
            socket.shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
    }
}

// Returns nothing when the client closes, the head is too large or the request cannot be
// understood. serve then ends the connection without a response.
std::optional<FaultServer::Impl::Incoming> FaultServer::Impl::readRequest(tcp::socket& socket, std::string& pending)
{
    char chunk[8192];
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        if (pending.size() > maxHeadSize)
            return std::nullopt;
        boost::system::error_code error;
        const size_t got = socket.read_some(asio::buffer(chunk), error);
        if (error)
            return std::nullopt;
        pending.append(chunk, got);
    }
    const std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);

    Incoming incoming;
    Request& request = incoming.request;
    size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = std::string_view(head).substr(0, lineEnd);
    // The target is what lies between the first and the last space, so "GET /a b HTTP/1.1" keeps
    // "/a b" whole. With a single space both searches meet, and the line is refused.
    const size_t firstSpace = requestLine.find(' ');
    const size_t secondSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || secondSpace == firstSpace)
        return std::nullopt;
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    const std::string_view version = requestLine.substr(secondSpace + 1);

    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        // On the last line lineEnd is npos, and substr cuts the huge count to what is left. A line
        // without a colon is skipped.
        const std::string_view line = std::string_view(head).substr(start, lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string name = lowerCase(trim(line.substr(0, colon)));
        const std::string value(trim(line.substr(colon + 1)));
        // A repeated header is joined to the earlier value with a comma, in the order received.
        auto [entry, added] = request.headers.emplace(name, value);
        if (!added)
            entry->second += ", " + value;
    }

    // A proxy sends the absolute form; answer it as if it were addressed to us.
    std::string_view target = request.target;
    if (startsWith(target, "http://") || startsWith(target, "https://")) {
        const size_t authority = target.find("://") + 3;
        const size_t slash = target.find('/', authority);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    const size_t question = target.find('?');
    incoming.rawPath = std::string(target.substr(0, question));
    if (question != std::string_view::npos)
        incoming.rawQuery = std::string(target.substr(question + 1));
    request.path = percentDecode(incoming.rawPath);
    std::string_view query = incoming.rawQuery;
    // For a repeated parameter the last value wins. One without "=" gets an empty value, so a bare
    // "delay_ms" is present but fails as a number.
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const size_t equals = item.find('=');
        if (!item.empty())
            request.query[percentDecode(item.substr(0, equals))] =
                equals == std::string_view::npos ? std::string() : percentDecode(item.substr(equals + 1));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }

    const std::string connection = lowerCase(request.header("connection"));
    // HTTP/1.1 keeps the connection unless told to close it; other versions close it unless told
    // to keep it.
    incoming.keepAlive = version == "HTTP/1.1" ? connection.find("close") == std::string::npos
                                               : connection.find("keep-alive") != std::string::npos;

    // A body is not used, but has to be read past to find the next request.
    if (const std::string length = request.header("content-length"); !length.empty()) {
        const auto bodySize = parseNumber(length);
        if (!bodySize || *bodySize > maxRequestBody)
            return std::nullopt;
        while (pending.size() < *bodySize) {
            boost::system::error_code error;
            const size_t got = socket.read_some(asio::buffer(chunk), error);
            if (error)
                return std::nullopt;
            pending.append(chunk, got);
        }
        // Only the body is removed, as the next request may already follow it in the buffer.
        pending.erase(0, *bodySize);
    } else if (!request.header("transfer-encoding").empty()) {
        // Such a body is not parsed, so the start of a next request is unknown and the connection
        // has to end after this answer.
        incoming.keepAlive = false;
    }
    return incoming;
}

// The order decides which fault wins: a bad parameter comes before all else, then the delay, then
// a redirect, then a forced status, and only then is the content looked up. So
// redirects=1&status=500 redirects first and gives the 500 on the next request.
FaultServer::Impl::After FaultServer::Impl::answer(tcp::socket& socket, const Incoming& incoming)
{
    auto read = readFaults(incoming.request.query);
    if (auto* badParameter = std::get_if<std::string>(&read))
        return answerSimply(socket, incoming, 400, "bad parameter " + *badParameter, Faults());
    const Faults& faults = std::get<Faults>(read);

    if (faults.delayMs &&
        !pauseUntil(socket.native_handle(), Clock::now() + std::chrono::milliseconds(*faults.delayMs)))
        return After::close;

    if (faults.redirects > 0 || faults.redirect)
        return answerSimply(socket, incoming, 302, "", faults, {{"Location", redirectTarget(incoming, faults)}});
    if (faults.status) {
        const int status = *faults.status;
        const bool bodyless = status == 204 || status == 304;
        return answerSimply(socket, incoming, status, bodyless ? "" : "status " + std::to_string(status), faults);
    }

    std::optional<Content> content = findContent(incoming.request.path);
    if (!content)
        return answerSimply(socket, incoming, 404, "not found", faults);

    const uint64_t size = content->size();
    ByteRange range{0, size};
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    headers.emplace_back("Content-Type", "application/octet-stream");
    // An endless body has no last byte to count from, so ranges are left out for it as well, and
    // the answer stays a 200.
    if (!faults.ignoreRanges && !faults.endless) {
        headers.emplace_back("Accept-Ranges", "bytes");
        const RangeAnswer requested = requestedRange(incoming.request.header("range"), size);
        if (requested.kind == RangeAnswer::unsatisfiable) {
            headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return answerSimply(socket, incoming, 416, "", faults, headers);
        }
        if (requested.kind == RangeAnswer::part) {
            range = requested.range;
            status = 206;
        }
    }
    // Shortens the announced length together with the body: for 1000 bytes, truncate=300 is a
    // consistent answer with Content-Length 300. drop_after=300 still announces 1000 and breaks
    // off.
    if (faults.truncate)
        range.length = std::min(range.length, *faults.truncate);
    if (status == 206)
        headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                  std::to_string(range.first + range.length - 1) + "/" +
                                                  std::to_string(size));
    // Without a length only the end of the connection ends the body.
    const bool closeDelimited = faults.noLength || faults.endless;
    const bool keepAlive = incoming.keepAlive && !closeDelimited;
    if (!closeDelimited)
        headers.emplace_back("Content-Length", std::to_string(range.length));
    // An empty content stays at length zero, because sendBody takes the position modulo the
    // content size.
    if (faults.endless && size > 0)
        range.length = UINT64_MAX;
    if (!sendHead(socket, status, headers, keepAlive))
        return After::close;
    // HEAD gets the same headers as GET, and the body faults do not apply.
    if (incoming.request.method == "HEAD")
        return keepAlive ? After::keepOpen : After::close;
    const After after = sendBody(socket, *content, range, faults);
    // A finished body still ends in a close if the connection cannot be kept, while a close or
    // reset chosen by sendBody passes through.
    return after == After::keepOpen && !keepAlive ? After::close : after;
}

FaultServer::Impl::After FaultServer::Impl::answerSimply(tcp::socket& socket, const Incoming& incoming, int status,
                                                         const std::string& body, const Faults& faults,
                                                         std::vector<std::pair<std::string, std::string>> headers)
{
    // Answers with 204 and 304 carry neither a body nor a length; the header block ends them.
    const bool bodyless = status == 204 || status == 304;
    if (!bodyless) {
        if (!body.empty())
            headers.emplace_back("Content-Type", "text/plain");
        headers.emplace_back("Content-Length", std::to_string(body.size()));
    }
    if (!sendHead(socket, status, headers, incoming.keepAlive))
        return After::close;
    After after = After::keepOpen;
    if (!body.empty() && incoming.request.method != "HEAD") {
        // Short texts go through sendBody too, so stalls, throttling and breaks also work on error
        // answers: status=500&drop_after=3 sends "sta" and closes.
        Content content(std::make_shared<const std::string>(body));
        after = sendBody(socket, content, ByteRange{0, body.size()}, faults);
    }
    return after == After::keepOpen && !incoming.keepAlive ? After::close : after;
}

std::string FaultServer::Impl::redirectTarget(const Incoming& incoming, const Faults& faults) const
{
    if (faults.redirects == 0) {
        // "scheme://..." goes out as it is, whatever the scheme; anything
        // else is a path here.
        const std::string& target = *faults.redirect;
        const size_t schemeEnd = target.find("://");
        const bool hasScheme = schemeEnd != std::string::npos && schemeEnd > 0
            && std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(schemeEnd),
                           [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
        return hasScheme ? target : url(target);
    }
    // The same target with one hop less; the last hop drops the parameter.
    std::string query;
    std::string_view rest = incoming.rawQuery;
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        std::string item(rest.substr(0, amp));
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        // The name is compared decoded, but other items are copied in their raw form.
        // "redirects=3&delay_ms=5" becomes "redirects=2&delay_ms=5", and with redirects=1 only
        // "delay_ms=5" is left. A redirect parameter beside it takes effect after the last hop.
        if (percentDecode(item.substr(0, item.find('='))) == "redirects") {
            if (faults.redirects == 1)
                continue;
            item = "redirects=" + std::to_string(faults.redirects - 1);
        }
        query += (query.empty() ? "" : "&") + item;
    }
    return url(incoming.rawPath + (query.empty() ? "" : "?" + query));
}

std::optional<Content> FaultServer::Impl::findContent(const std::string& path) const
{
    {
        // Files in memory hide those on disk with the same path. The lock covers the lookup only,
        // since the returned Content shares ownership of the string.
        std::lock_guard lock(mutex);
        if (const auto found = files.find(path); found != files.end())
            return Content(found->second);
    }
    if (documentRoot.empty() || path.empty() || path.front() != '/')
        return std::nullopt;
    fs::path file = documentRoot;
    std::string_view rest = std::string_view(path).substr(1);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // The path is already decoded, so "%2e%2e" is caught here as well.
        if (segment == "..")
            return std::nullopt; // nothing outside the document root
        // Empty and "." segments add nothing: "//a/./b" leads to a/b under the root.
        if (!segment.empty() && segment != ".")
            file /= std::string(segment);
    }
    boost::system::error_code error;
    // Directories and missing files both end as a 404.
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    const uint64_t size = fs::file_size(file, error);
    if (error)
        return std::nullopt;
    return Content(file, size);
}

bool FaultServer::Impl::sendHead(tcp::socket& socket, int status,
                                 const std::vector<std::pair<std::string, std::string>>& headers, bool keepAlive)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    // Only closing needs to be said, because an HTTP/1.1 connection stays open by default.
    if (!keepAlive)
        head += "Connection: close\r\n";
    head += "\r\n";
    boost::system::error_code error;
    // asio::write goes on until the whole head is sent or an error occurs, so false means that the
    // client did not get all of it.
    asio::write(socket, asio::buffer(head), error);
    return !error;
}

FaultServer::Impl::After FaultServer::Impl::sendBody(tcp::socket& socket, Content& content, ByteRange range,
                                                     const Faults& faults)
{
    uint64_t limit = range.length;
    After ending = After::keepOpen;
    // A break counts only if it lies inside the body; at or beyond its end the answer finishes
    // normally. The smaller of the two wins: drop_after=500 with reset_after=300 resets at 300,
    // and on a tie the close stays.
    if (faults.dropAfter && *faults.dropAfter < limit) {
        limit = *faults.dropAfter;
        ending = After::close;
    }
    if (faults.resetAfter && *faults.resetAfter < limit) {
        limit = *faults.resetAfter;
        ending = After::reset;
    }
    // Either parameter alone is enough: stall_ms stalls before the first body byte, after the head
    // has gone out, and stall_after without a duration lasts for longestStall. There is one stall
    // per body.
    bool stallPending = faults.stallMs || faults.stallAfter;
    const uint64_t stallAt = faults.stallAfter.value_or(0);
    const Clock::duration stallFor =
        faults.stallMs ? Clock::duration(std::chrono::milliseconds(*faults.stallMs)) : longestStall;

    const int fd = socket.native_handle();
    const Clock::time_point started = Clock::now();
    std::vector<char> buffer(chunkSize);
    uint64_t sent = 0;
    while (sent < limit) {
        if (stallPending && sent == stallAt) {
            if (!pauseUntil(fd, Clock::now() + stallFor))
                return After::close;
            stallPending = false;
        }
        uint64_t count = std::min<uint64_t>(chunkSize, limit - sent);
        // Ends a chunk exactly at the stall point, since the test above needs sent to equal it.
        // With stall_after=100000 the chunks are 65536 and 34464 bytes, then the pause follows.
        if (stallPending && stallAt > sent)
            count = std::min(count, stallAt - sent);
        if (faults.throttleBps) {
            // About twenty chunks a second, each sent when the rate allows it.
            const uint64_t rate = *faults.throttleBps;
            // The lower bound keeps the loop moving for rates under 20, where the division gives
            // zero.
            count = std::min(count, std::max<uint64_t>(1, rate / 20));
            // At 2000 bytes a second a chunk has 100 bytes, and after 500 bytes the next is due
            // 250 ms after the start. Counting from the start keeps small delays from adding up,
            // and lets the body catch up after a stall.
            const auto due = started + std::chrono::microseconds(sent * 1000000 / rate);
            if (!pauseUntil(fd, due))
                return After::close;
        }
        // An endless body starts the file again at its end.
        const uint64_t position = faults.endless ? (range.first + sent) % content.size() : range.first + sent;
        // Stops a chunk at the end of the content. With endless content of 1000 bytes the first
        // chunk has 1000 bytes instead of 65536, and the next begins at position 0 again.
        count = std::min(count, content.size() - position);
        if (!content.read(position, buffer.data(), count))
            return After::close;
        // Flipping all eight bits guarantees a different byte. Only the buffer changes, not the
        // stored content, and an endless body repeats the damage in each round.
        if (faults.corruptAt && *faults.corruptAt >= position && *faults.corruptAt < position + count)
            buffer[*faults.corruptAt - position] ^= static_cast<char>(0xff);
        boost::system::error_code error;
        asio::write(socket, asio::buffer(buffer.data(), count), error);
        if (error)
            return After::close;
        sent += count;
    }
    return ending;
}

// The wait releases the mutex, so other connections go on meanwhile. Time is cut into slices
// because a leaving client does not signal wake_; it is noticed after at most about one
// pauseSlice. A deadline already past returns true at once, without looking at the client.
bool FaultServer::Impl::pauseUntil(int fd, Clock::time_point deadline)
{
    std::unique_lock lock(mutex);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return true;
        wake_.wait_until(lock, std::min(deadline, now + pauseSlice), [this] { return stopping_; });
        if (!stopping_ && clientLeft(fd))
            return false;
    }
    return false;
}

FaultServer::FaultServer() : FaultServer(fs::path()) {}

FaultServer::FaultServer(fs::path documentRoot) : impl_(std::make_unique<Impl>(std::move(documentRoot))) {}

// Destroying impl_ stops the server and joins its threads.
FaultServer::~FaultServer() = default;

uint16_t FaultServer::port() const
{
    return impl_->port;
}

std::string FaultServer::url(const std::string& pathAndQuery) const
{
    return impl_->url(pathAndQuery);
}

void FaultServer::addFile(const std::string& path, std::string content)
{
    auto shared = std::make_shared<const std::string>(std::move(content));
    std::lock_guard lock(impl_->mutex);
    // A missing leading slash is added, so "a.zip" is served as "/a.zip". Adding a path again
    // replaces its content for later requests, while answers under way keep the old bytes.
    impl_->files[!path.empty() && path.front() == '/' ? path : "/" + path] = std::move(shared);
}

std::vector<FaultServer::Request> FaultServer::requests() const
{
    // The copy is made under the mutex, so the caller can go through it while further requests
    // arrive.
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

void FaultServer::clearRequests()
{
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

void FaultServer::stop()
{
    impl_->stop();
}

} // namespace Vantor::test
