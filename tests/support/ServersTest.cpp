// The test servers themselves: download tests can only be trusted if the
// faults they ask for are the faults a client sees.

#include "support/ChildProcess.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/TestSandbox.h"
#include "support/TinyproxyServer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/filesystem/operations.hpp>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor::test {
namespace {

// Global libcurl setup and teardown bracket the whole test run: googletest calls SetUp before the
// first test and TearDown after the last. Without it the first curl_easy_init would initialise
// libcurl by itself, possibly on a thread, as some transfers here run on one.
class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void TearDown() override { curl_global_cleanup(); }
};
// The variable exists for its initialiser, which registers the environment before main can start
// the tests. Googletest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const curlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// 1000 bytes in which every position differs from its neighbours, so a
// shifted or repeated piece shows.
std::string sampleContent(size_t size = 1000)
{
    std::string content(size, '\0');
    // 7 and 94 share no factor, so each run of 94 bytes holds every printable character from '!'
    // to '~' once. The i / 94 term shifts the next run: byte 0 is '!', byte 93 is 'x', byte 94 is
    // '"' instead of '!' again. The whole pattern recurs only after 94 * 94 = 8836 bytes.
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>('!' + (i * 7 + i / 94) % 94);
    return content;
}

// Works on its own copy, so the caller's content stays intact. The position must lie inside the
// string, as operator[] does not check it.
std::string flipped(std::string content, size_t position)
{
    // Inverting all eight bits guarantees a different byte. Sample content is plain ASCII, so the
    // result has its top bit set and matches no sample byte: '!' (0x21) becomes 0xde.
    content[position] = static_cast<char>(content[position] ^ 0xff);
    return content;
}

// What one request should look like. The defaults give a plain GET that goes direct, does not
// follow redirects and ends after 30 seconds at the latest.
struct Ask {
    std::vector<std::string> headers; // "Range: bytes=1-"
    bool head = false;
    bool followRedirects = false;
    std::string proxy;            // empty: straight to the server, whatever the environment says
    std::string proxyCredentials; // "user:password"
    long timeoutMs = 30000;
};

// What the client saw. The transfer result and the HTTP status are kept apart because they fail
// independently: a dropped body gives status 206 together with CURLE_PARTIAL_FILE. The status
// stays 0 if no response arrived.
struct Reply {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers; // of the last response, names in lower case
    int deliveries = 0;                         // calls of the write callback
    long redirects = 0;
    // Connections opened for this fetch; 0 means that a kept one was reused.
    long newConnections = 0;

    // Names must be given in lower case, the way onHeader stores them. The marker "(none)" keeps a
    // missing header apart from one that is present but empty.
    std::string header(const std::string& name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string("(none)") : found->second;
    }
};

// One libcurl easy handle; reused, it keeps its connections like a downloader.
class Client {
public:
    Client() : curl_(curl_easy_init()) {}
    ~Client() { curl_easy_cleanup(curl_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Performs one blocking transfer. The callbacks fill the local reply through the pointers set
    // below, which are used only while curl_easy_perform runs; the next call replaces them before
    // its own transfer.
    Reply fetch(const std::string& url, const Ask& ask = {})
    {
        Reply reply;
        curl_slist* headers = nullptr;
        // curl_slist_append copies the text and returns the head of the list, so the result has to
        // be stored each time. With no headers the list stays null, which libcurl takes as no
        // custom headers.
        for (const std::string& header : ask.headers)
            headers = curl_slist_append(headers, header.c_str());
        // Clears the options of the previous fetch, so that a HEAD or a Range cannot leak into the
        // next one. Live connections survive the reset, which is what lets a reused Client report
        // zero new connections.
        curl_easy_reset(curl_);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_PROXY, ask.proxy.c_str());
        if (!ask.proxyCredentials.empty())
            curl_easy_setopt(curl_, CURLOPT_PROXYUSERPWD, ask.proxyCredentials.c_str());
        // Keeps libcurl from using signals for its timeouts; they do not mix with transfers on a
        // second thread, as in StoppingEndsWaitingTransfersPromptly.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, ask.timeoutMs);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
        // Without this libcurl would resolve "/../secret.txt" to "/secret.txt" before sending, and
        // the server's own handling of dot segments would never be tried.
        curl_easy_setopt(curl_, CURLOPT_PATH_AS_IS, 1L);
        // libcurl keeps only the pointer, so the list must outlive the transfer and is freed after
        // it.
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        // NOBODY turns the request into a HEAD.
        curl_easy_setopt(curl_, CURLOPT_NOBODY, ask.head ? 1L : 0L);
        curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, ask.followRedirects ? 1L : 0L);
        curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::onBody);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Client::onHeader);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply);
        reply.result = curl_easy_perform(curl_);
        // Asked for even after a failed transfer: faults in the body come after the status line,
        // and the tests check both. Each of these three queries writes a long, so the fields must
        // have that type.
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
        curl_easy_getinfo(curl_, CURLINFO_REDIRECT_COUNT, &reply.redirects);
        curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &reply.newConnections);
        curl_slist_free_all(headers);
        return reply;
    }

private:
    // libcurl may split a body over many calls, so pieces are appended and counted. Returning any
    // other number than the bytes received would abort the transfer with a write error.
    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* reply = static_cast<Reply*>(user);
        reply->body.append(data, size * count);
        ++reply->deliveries;
        return size * count;
    }

    // Called once per header line, including the status line and the blank line at the end.
    // "Content-Range: bytes 10-19/100" is stored as "content-range" with the value "bytes
    // 10-19/100"; the blank line has no colon and is skipped. If a name repeats, the last value
    // wins.
    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* reply = static_cast<Reply*>(user);
        // The data is not null-terminated, so the length has to be given.
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            // A status line begins a new response, for example after a followed redirect. Dropping
            // the earlier headers keeps a Location or Content-Length of one hop from being taken
            // for the final answer's.
            reply->headers.clear();
        } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // The unsigned char parameter matters: std::tolower is undefined for negative values
            // other than EOF.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            // Skips the blanks after the colon. For a header without a value the search finds
            // nothing, and line.size() makes substr return an empty string; passing npos would
            // throw.
            reply->headers[name] = line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                                                   ? line.size()
                                                   : line.find_first_not_of(' ', colon + 1));
        }
        return size * count;
    }

    CURL* curl_;
};

// Uses a new Client each time, so no connection carries over between calls. Tests about connection
// reuse must hold a Client of their own.
Reply fetch(const std::string& url, const Ask& ask = {})
{
    Client client;
    return client.fetch(url, ask);
}

// Everything a raw request gets back until the server closes the connection.
std::string exchangeRaw(uint16_t port, const std::string& request)
{
    // Bypasses libcurl to see the exact bytes on the wire. The read ends when the server closes,
    // so the request should carry "Connection: close"; on a connection kept open the call would go
    // on waiting.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    boost::asio::write(socket, boost::asio::buffer(request));
    std::string answer;
    // The end of the stream is reported as an error. Taking it in a variable keeps the read from
    // throwing at the normal end; the bytes received so far remain in the answer.
    boost::system::error_code error;
    boost::asio::read(socket, boost::asio::dynamic_buffer(answer), error);
    return answer;
}

// --- FaultServer: content and ranges --------------------------------------

TEST(FaultServerTest, ServesAddedFilesAndTheDocumentRootAndNothingOutsideIt)
{
    // The secret lies beside the served root, so one step up from the root would reach it.
    TestSandbox sandbox;
    sandbox.writeFile("root/dir/on disk.bin", "from the disk");
    sandbox.writeFile("root/shadowed.bin", "from the disk");
    sandbox.writeFile("secret.txt", "outside the root");
    FaultServer server(sandbox / "root");
    server.addFile("/memory.bin", "from memory");
    // Added without a leading slash, yet expected under "/shadowed.bin", where it must win over
    // the file of that name on disk.
    server.addFile("shadowed.bin", "from memory");

    const struct {
        std::string path;
        long status;
        std::string body;
    } cases[] = {
        {"/memory.bin", 200, "from memory"},
        {"/dir/on%20disk.bin", 200, "from the disk"},
        {"/shadowed.bin", 200, "from memory"},
        {"/missing.bin", 404, "not found"},
        {"/dir", 404, "not found"},
        {"/../secret.txt", 404, "not found"},
        {"/dir/../../secret.txt", 404, "not found"},
    };
    // The last two paths both lead to the secret, one directly and one through an existing
    // directory. They must look just like a missing file, as must the directory itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply reply = fetch(server.url(c.path));
        EXPECT_EQ(reply.result, CURLE_OK);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST(FaultServerTest, AnswersRangesAsAskedOrIgnoresThem)
{
    FaultServer server;
    const std::string content = sampleContent(100);
    server.addFile("/file.bin", content);

    // Positions run from 0 to 99. "-5" asks for the last five bytes, 95 to 99, and "90-500" is cut
    // at 99. A start of 100 or more has nothing to give and yields 416 with the size. Several
    // ranges or a reversed one are ignored, so the whole file comes with 200.
    const struct {
        std::string query;
        std::string range; // the Range header's value, empty for none
        long status;
        std::string contentRange;
        std::string body;
    } cases[] = {
        {"", "", 200, "(none)", content},
        {"", "bytes=10-", 206, "bytes 10-99/100", content.substr(10)},
        {"", "bytes=10-19", 206, "bytes 10-19/100", content.substr(10, 10)},
        {"", "bytes=99-", 206, "bytes 99-99/100", content.substr(99)},
        {"", "bytes=-5", 206, "bytes 95-99/100", content.substr(95)},
        {"", "bytes=90-500", 206, "bytes 90-99/100", content.substr(90)},
        {"", "bytes=100-", 416, "bytes */100", ""},
        {"", "bytes=5000-6000", 416, "bytes */100", ""},
        {"", "bytes=0-1,5-6", 200, "(none)", content},
        {"", "bytes=20-10", 200, "(none)", content},
        {"?ranges=ignore", "bytes=10-", 200, "(none)", content},
        {"?ranges=ignore", "bytes=100-", 200, "(none)", content},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + " Range: " + c.range);
        Ask ask;
        if (!c.range.empty())
            ask.headers.push_back("Range: " + c.range);
        const Reply reply = fetch(server.url("/file.bin" + c.query), ask);
        EXPECT_EQ(reply.result, CURLE_OK);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("content-range"), c.contentRange);
        EXPECT_EQ(reply.header("content-length"), std::to_string(c.body.size()));
        EXPECT_EQ(reply.body, c.body);
        // The server's record gives an empty string for a missing header, unlike Reply::header, so
        // the rows without a range compare equal too.
        EXPECT_EQ(server.requests().back().header("range"), c.range);
    }
}

TEST(FaultServerTest, AnswersAnyStatusForGetAndHead)
{
    FaultServer server;
    server.addFile("/file.bin", sampleContent());
    // A forced status applies whether or not the path has a file behind it, so both kinds are
    // tried.
    for (const char* path : {"/file.bin", "/missing.bin"}) {
        for (const int status : {200, 204, 304, 400, 401, 403, 404, 410, 416, 429, 500, 502, 503}) {
            for (const bool head : {false, true}) {
                SCOPED_TRACE(std::string(path) + " status " + std::to_string(status) + (head ? " HEAD" : " GET"));
                Ask ask;
                ask.head = head;
                const Reply reply = fetch(server.url(std::string(path) + "?status=" + std::to_string(status)), ask);
                // libcurl counts an error status as a completed transfer unless told otherwise, so
                // even a 500 gives CURLE_OK.
                EXPECT_EQ(reply.result, CURLE_OK);
                EXPECT_EQ(reply.status, status);
                // HTTP allows no body in an answer to HEAD, nor with 204 or 304. A stray one would
                // be read as the start of the next answer on a kept connection.
                const bool bodyless = head || status == 204 || status == 304;
                EXPECT_EQ(reply.body, bodyless ? "" : "status " + std::to_string(status));
                EXPECT_EQ(server.requests().back().method, head ? "HEAD" : "GET");
            }
        }
    }
}

TEST(FaultServerTest, HeadAnnouncesWhatGetWouldSend)
{
    FaultServer server;
    server.addFile("/file.bin", sampleContent());
    Ask head;
    head.head = true;
    const Reply whole = fetch(server.url("/file.bin"), head);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("content-length"), "1000");
    EXPECT_EQ(whole.header("accept-ranges"), "bytes");
    EXPECT_EQ(whole.body, "");

    // Range and truncate combine: the range starts at 600 and the cut leaves 100 bytes, so 600-699
    // is announced. The total after the slash stays the real size, 1000.
    head.headers = {"Range: bytes=600-"};
    const Reply part = fetch(server.url("/file.bin?truncate=100"), head);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.header("content-range"), "bytes 600-699/1000");
    EXPECT_EQ(part.header("content-length"), "100");
    EXPECT_EQ(part.body, "");

    // libcurl drops bytes that trail a HEAD answer, so look at the wire.
    for (const std::string target : {"/file.bin", "/file.bin?status=500", "/missing.bin"}) {
        SCOPED_TRACE(target);
        const std::string answer =
            exchangeRaw(server.port(), "HEAD " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        // The first blank line must also be the last four bytes, so nothing follows the headers.
        // An empty answer fails as well, because npos is not equal to the wrapped-around size() -
        // 4.
        EXPECT_EQ(answer.find("\r\n\r\n"), answer.size() - 4) << answer;
    }
}

TEST(FaultServerTest, RejectsMalformedFaultParameters)
{
    FaultServer server;
    server.addFile("/file.bin", sampleContent());
    // 99 and 600 lie just outside the status classes 1xx to 5xx. The others are a wrong type, a
    // unit suffix, a zero rate, an empty target or an unknown word.
    for (const std::string query : {"status=abc", "status=99", "status=600", "drop_after=-1", "stall_ms=1s",
                                    "throttle_bps=0", "ranges=maybe", "redirect=", "redirects=x", "length=5",
                                    "endless=yes"}) {
        SCOPED_TRACE(query);
        const Reply reply = fetch(server.url("/file.bin?" + query));
        EXPECT_EQ(reply.status, 400);
        // The message names the parameter alone: "status=abc" must give "bad parameter status".
        EXPECT_EQ(reply.body, "bad parameter " + query.substr(0, query.find('=')));
    }
    // An unknown parameter is no error, so URLs may carry queries of their own.
    EXPECT_EQ(fetch(server.url("/file.bin?cache_buster=17")).status, 200);
}

// --- FaultServer: redirects ----------------------------------------------

TEST(FaultServerTest, RedirectsAlongChainsToTheFinalAnswer)
{
    FaultServer server;
    server.addFile("/file.bin", "the file");
    server.addFile("/other.bin", "the other file");
    FaultServer elsewhere;
    elsewhere.addFile("/far.bin", "a file on another server");

    // The countdown comes first and the explicit target last, so redirects=2 with
    // redirect=/other.bin makes 2 + 1 = 3 hops. Other parameters travel along to the final answer,
    // as truncate=3 shows. In the encoded target, %3F and %3D keep "?status=410" part of the
    // redirect's value, so the status takes effect at the destination.
    const struct {
        std::string query;
        long hops;
        long status;
        std::string body;
    } cases[] = {
        {"?redirects=1", 1, 200, "the file"},
        {"?redirects=3&truncate=3", 3, 200, "the"},
        {"?redirect=/other.bin", 1, 200, "the other file"},
        {"?redirect=%2Fother.bin%3Fstatus%3D410", 1, 410, "status 410"},
        {"?redirects=2&redirect=/other.bin", 3, 200, "the other file"},
        {"?redirect=" + elsewhere.url("/far.bin"), 1, 200, "a file on another server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Starts each row with an empty request record.
        server.clearRequests();
        Ask ask;
        ask.followRedirects = true;
        const Reply reply = fetch(server.url("/file.bin" + c.query), ask);
        EXPECT_EQ(reply.result, CURLE_OK);
        EXPECT_EQ(reply.redirects, c.hops);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }

    // Each hop of a chain is its own request, counting down.
    server.clearRequests();
    Ask follow;
    follow.followRedirects = true;
    fetch(server.url("/file.bin?redirects=3&x=y"), follow);
    std::vector<std::string> targets;
    for (const FaultServer::Request& request : server.requests())
        targets.push_back(request.target);
    // The counter disappears on the last hop instead of reaching 0, and the unrelated x=y is kept
    // throughout.
    EXPECT_EQ(targets, (std::vector<std::string>{"/file.bin?redirects=3&x=y", "/file.bin?redirects=2&x=y",
                                                 "/file.bin?redirects=1&x=y", "/file.bin?x=y"}));

    const Reply unfollowed = fetch(server.url("/file.bin?redirect=/other.bin"));
    EXPECT_EQ(unfollowed.status, 302);
    // A target given as a path goes out as an absolute URL on the same server.
    EXPECT_EQ(unfollowed.header("location"), server.url("/other.bin"));
    // Any scheme goes out as given: the client decides what to follow.
    for (const std::string target : {"file:///etc/hostname", "gopher://127.0.0.1:9/_raw"}) {
        const Reply redirected = fetch(server.url("/file.bin?redirect=" + target));
        EXPECT_EQ(redirected.header("location"), target);
    }
}

// --- FaultServer: body faults ----------------------------------------------

TEST(FaultServerTest, BodyFaultsReachTheClient)
{
    FaultServer server;
    const std::string content = sampleContent();
    server.addFile("/file.bin", content);

    // The parameters count from different places. drop_after counts bytes sent, so with a range
    // from 100 and a drop after 400, bytes 100 to 499 arrive although 900 were announced.
    // corrupt_at is a position in the file, so 50 lies before that range and changes nothing.
    // truncate shortens the body before its length is announced, so the client sees a complete
    // transfer; a drop beyond the end has no effect.
    const struct {
        std::string query;
        std::string range;
        CURLcode result;
        long status;
        std::string contentLength;
        std::string contentRange;
        std::string body;
    } cases[] = {
        {"drop_after=400", "", CURLE_PARTIAL_FILE, 200, "1000", "(none)", content.substr(0, 400)},
        {"drop_after=0", "", CURLE_PARTIAL_FILE, 200, "1000", "(none)", ""},
        {"drop_after=400", "bytes=100-", CURLE_PARTIAL_FILE, 206, "900", "bytes 100-999/1000",
         content.substr(100, 400)},
        {"drop_after=5000", "", CURLE_OK, 200, "1000", "(none)", content},
        {"truncate=400", "", CURLE_OK, 200, "400", "(none)", content.substr(0, 400)},
        {"truncate=400", "bytes=100-", CURLE_OK, 206, "400", "bytes 100-499/1000", content.substr(100, 400)},
        {"corrupt_at=400", "", CURLE_OK, 200, "1000", "(none)", flipped(content, 400)},
        {"corrupt_at=400", "bytes=100-", CURLE_OK, 206, "900", "bytes 100-999/1000",
         flipped(content, 400).substr(100)},
        {"corrupt_at=50", "bytes=100-", CURLE_OK, 206, "900", "bytes 100-999/1000", content.substr(100)},
        {"stall_ms=100", "", CURLE_OK, 200, "1000", "(none)", content},
        {"stall_after=300&stall_ms=100", "", CURLE_OK, 200, "1000", "(none)", content},
        {"delay_ms=100", "", CURLE_OK, 200, "1000", "(none)", content},
        {"throttle_bps=20000", "", CURLE_OK, 200, "1000", "(none)", content},
        {"truncate=300&corrupt_at=10&drop_after=200", "", CURLE_PARTIAL_FILE, 200, "300", "(none)",
         flipped(content, 10).substr(0, 200)},
        // Without a length, a body that stops early looks whole.
        {"length=none", "", CURLE_OK, 200, "(none)", "(none)", content},
        {"length=none", "bytes=100-", CURLE_OK, 206, "(none)", "bytes 100-999/1000", content.substr(100)},
        {"length=none&drop_after=400", "", CURLE_OK, 200, "(none)", "(none)", content.substr(0, 400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + " Range: " + c.range);
        Ask ask;
        if (!c.range.empty())
            ask.headers.push_back("Range: " + c.range);
        const Reply reply = fetch(server.url("/file.bin?" + c.query), ask);
        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("content-length"), c.contentLength);
        EXPECT_EQ(reply.header("content-range"), c.contentRange);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST(FaultServerTest, AnEndlessBodyRepeatsTheFileUntilTheClientLeaves)
{
    FaultServer server;
    const std::string content = sampleContent();
    server.addFile("/file.bin", content);
    Ask ask;
    ask.headers.push_back("Range: bytes=100-");
    // The body has no end, so this limit is what finishes the transfer; half a second leaves time
    // for several repeats of the file.
    ask.timeoutMs = 500;
    const Reply reply = fetch(server.url("/file.bin?endless=1"), ask);
    EXPECT_EQ(reply.result, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(reply.status, 200) << "ranges are not taken";
    EXPECT_EQ(reply.header("content-length"), "(none)");
    // At least three full repeats must have arrived, or the comparison below would prove little.
    ASSERT_GT(reply.body.size(), 3 * content.size());
    // The client may stop in the middle of a repeat, so both sides shorten together: with 3500
    // bytes received, the last round compares 500 bytes with the first 500 of the file.
    for (size_t at = 0; at < reply.body.size(); at += content.size())
        ASSERT_EQ(reply.body.substr(at, content.size()), content.substr(0, reply.body.size() - at));
    // The client left: the server is free for the next one.
    EXPECT_EQ(fetch(server.url("/file.bin")).body, content);
}

TEST(FaultServerTest, ResetAfterEndsTheConnectionWithAnError)
{
    FaultServer server;
    const std::string content = sampleContent();
    server.addFile("/file.bin", content);
    const Reply reply = fetch(server.url("/file.bin?reset_after=400"));
    // A reset shows up as a receive error, whereas the orderly close of drop_after gives
    // CURLE_PARTIAL_FILE.
    EXPECT_EQ(reply.result, CURLE_RECV_ERROR);
    // A reset may discard what was still on its way.
    EXPECT_LE(reply.body.size(), 400u);
    // Whatever did arrive must be an unaltered beginning of the file; an empty body also passes.
    EXPECT_EQ(reply.body, content.substr(0, reply.body.size()));
}

TEST(FaultServerTest, ThrottleDeliversInSmallPieces)
{
    FaultServer server;
    const std::string content = sampleContent();
    server.addFile("/file.bin", content);
    // 2000 bytes a second: 100-byte pieces, twenty a second.
    const Reply reply = fetch(server.url("/file.bin?throttle_bps=2000"));
    EXPECT_EQ(reply.result, CURLE_OK);
    EXPECT_EQ(reply.body, content);
    // 1000 bytes in pieces of 100 make ten. Asking for only half of them leaves room for pieces
    // that reach the client together.
    EXPECT_GE(reply.deliveries, 5);
}

TEST(FaultServerTest, AnswersWhileAnotherConnectionWaits)
{
    FaultServer server;
    server.addFile("/file.bin", "the file");
    Ask impatient;
    impatient.timeoutMs = 300;
    // The delayed answer outlasts the client's limit; meanwhile the server
    // still answers others.
    EXPECT_EQ(fetch(server.url("/file.bin?delay_ms=60000"), impatient).result, CURLE_OPERATION_TIMEDOUT);
    // The first fault holds back the answer, this one stalls the transfer. Either wait is far
    // longer than the client's 300 ms.
    EXPECT_EQ(fetch(server.url("/file.bin?stall_ms=60000"), impatient).result, CURLE_OPERATION_TIMEDOUT);
    const Reply reply = fetch(server.url("/file.bin"));
    EXPECT_EQ(reply.result, CURLE_OK);
    EXPECT_EQ(reply.body, "the file");
}

TEST(FaultServerTest, StoppingEndsWaitingTransfersPromptly)
{
    for (const std::string query : {"stall_ms=60000", "stall_after=10", "throttle_bps=1", "delay_ms=60000"}) {
        SCOPED_TRACE(query);
        // Held by pointer so that the server can be destroyed while a transfer is still running.
        auto server = std::make_unique<FaultServer>();
        server->addFile("/file.bin", sampleContent());
        // Built before the thread starts, which then needs nothing from the server object and can
        // outlast it.
        const std::string url = server->url("/file.bin?" + query);
        Reply reply;
        std::thread transfer([&] {
            Ask ask;
            // Longer than the ten seconds allowed below, so a client that gives up by itself
            // cannot pass for a server that stopped promptly.
            ask.timeoutMs = 60000;
            reply = fetch(url, ask);
        });
        // Stopping makes sense only once the request has reached the server; otherwise the client
        // might merely fail to connect.
        ASSERT_TRUE(waitFor([&] { return server->requests().size() == 1; }, std::chrono::seconds(10)));
        const auto stopping = std::chrono::steady_clock::now();
        server.reset();
        // The thread writes to reply, so it has to be joined before reply is read. The time
        // measured covers the client's return as well as the server's shutdown.
        transfer.join();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
        // The body was cut short, so success here would mean that the fault had not held the
        // transfer back.
        EXPECT_NE(reply.result, CURLE_OK);
    }
}

// --- FaultServer: connections and requests ---------------------------------

TEST(FaultServerTest, KeepsConnectionsAliveAcrossRequests)
{
    FaultServer server;
    const std::string content = sampleContent();
    server.addFile("/file.bin", content);
    // All four requests go through this one handle; the free fetch would open a new connection
    // each time.
    Client client;
    Ask head;
    head.head = true;
    Ask range;
    range.headers = {"Range: bytes=500-"};

    // A HEAD answer with a body, or a body of the wrong length, would
    // garble the next answer on the same connection.
    const Reply first = client.fetch(server.url("/file.bin"), head);
    const Reply second = client.fetch(server.url("/file.bin?truncate=10"));
    const Reply third = client.fetch(server.url("/file.bin?status=503"));
    const Reply fourth = client.fetch(server.url("/file.bin"), range);
    EXPECT_EQ(first.newConnections, 1);
    // No new connection means that the server left the first one open and that libcurl found each
    // answer properly delimited.
    for (const Reply* reply : {&second, &third, &fourth}) {
        EXPECT_EQ(reply->result, CURLE_OK);
        EXPECT_EQ(reply->newConnections, 0);
    }
    EXPECT_EQ(second.body, content.substr(0, 10));
    EXPECT_EQ(third.body, "status 503");
    EXPECT_EQ(fourth.body, content.substr(500));
}

TEST(FaultServerTest, RecordsEveryRequestInOrder)
{
    FaultServer server;
    server.addFile("/a b.bin", "x");
    Ask ask;
    ask.headers = {"X-Vantor-Test: one", "Range: bytes=0-"};
    // The query must be split before it is decoded: %26 becomes the "&" inside the value "v&w"
    // instead of ending the parameter. A name without "=" gets an empty value.
    fetch(server.url("/a%20b.bin?name=v%26w&flag"), ask);
    ask.head = true;
    // No such file exists; the request must be recorded all the same.
    fetch(server.url("/second"), ask);

    const std::vector<FaultServer::Request> requests = server.requests();
    // Stops the test here if the count is wrong, since the lines below index into the vector.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/a%20b.bin?name=v%26w&flag");
    EXPECT_EQ(requests[0].path, "/a b.bin");
    EXPECT_EQ(requests[0].query, (std::map<std::string, std::string>{{"name", "v&w"}, {"flag", ""}}));
    EXPECT_EQ(requests[0].header("x-vantor-test"), "one");
    EXPECT_EQ(requests[0].header("range"), "bytes=0-");
    EXPECT_EQ(requests[0].header("host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(requests[1].method, "HEAD");
    EXPECT_EQ(requests[1].path, "/second");

    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
}

TEST(FaultServerTest, AnswersProxyStyleRequestLines)
{
    FaultServer server;
    server.addFile("/file.bin", "the whole file");
    // A client talking to a proxy puts the whole URL in the request line. The server must record
    // it as sent but take path and query from it as usual.
    const std::string absolute = server.url("/file.bin?truncate=9");
    const std::string answer = exchangeRaw(server.port(), "GET " + absolute + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                                                "Connection: close\r\n\r\n");
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
    // The body starts after the four bytes of the blank line; nine bytes of "the whole file" are
    // "the whole".
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "the whole");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, absolute);
    EXPECT_EQ(server.requests()[0].path, "/file.bin");
    EXPECT_EQ(server.requests()[0].query.at("truncate"), "9");
}

// --- The fault server as a program -----------------------------------------

fs::path faultServerProgram()
{
    // Built beside this test program.
    return fs::read_symlink("/proc/self/exe").parent_path() / "vantor_fault_server";
}

TEST(FaultServerProgramTest, ServesItsDirectoryUntilToldToStop)
{
    ASSERT_TRUE(fs::exists(faultServerProgram())) << "build the target vantor_fault_server first";
    TestSandbox sandbox;
    sandbox.writeFile("root/patch.bin", "patch content");

    // Three ways to end the program, all of which must lead to exit code 0. The lambdas capture
    // nothing, so they convert to plain function pointers.
    const struct {
        const char* name;
        void (*stop)(ChildProcess&);
    } ways[] = {
        {"input ends", [](ChildProcess& child) { child.closeInput(); }},
        {"SIGTERM", [](ChildProcess& child) { child.kill(SIGTERM); }},
        {"SIGINT", [](ChildProcess& child) { child.kill(SIGINT); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ChildProcess child(faultServerProgram(), {(sandbox / "root").string()}, {});
        const std::optional<std::string> line = child.readLine();
        // The program's first line is "port " and a number. Reading it tells which port was chosen
        // and also waits until the program has one to report.
        ASSERT_TRUE(line && line->rfind("port ", 0) == 0) << line.value_or("(no line)");
        // Five characters are skipped, the length of "port ".
        const std::string base = "http://127.0.0.1:" + line->substr(5);

        const Reply reply = fetch(base + "/patch.bin?truncate=5", {});
        EXPECT_EQ(reply.body, "patch");
        EXPECT_EQ(fetch(base + "/patch.bin?status=503", {}).status, 503);

        way.stop(child);
        // The time limit keeps a program that ignores the request to stop from hanging the test
        // run.
        EXPECT_EQ(child.wait(std::chrono::seconds(10)), 0);
    }
}

// --- nginx ---------------------------------------------------------------------

TEST(NginxServerTest, ServesFilesWithRanges)
{
    TestSandbox sandbox;
    // Far larger than the other samples, so the file is unlikely to arrive in a single piece.
    const std::string content = sampleContent(100000);
    sandbox.writeFile("www/patches/big.bin", content);
    NginxServer nginx(sandbox / "www");

    const Reply whole = fetch(nginx.url("/patches/big.bin"));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content);

    Ask range;
    range.headers = {"Range: bytes=1000-"};
    const Reply part = fetch(nginx.url("/patches/big.bin"), range);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.header("content-range"), "bytes 1000-99999/100000");
    EXPECT_EQ(part.body, content.substr(1000));

    // The last byte is 99999, so a start at 100000 is the first one that cannot be satisfied.
    range.headers = {"Range: bytes=100000-"};
    EXPECT_EQ(fetch(nginx.url("/patches/big.bin"), range).status, 416);
    EXPECT_EQ(fetch(nginx.url("/patches/missing.bin")).status, 404);

    Ask head;
    head.head = true;
    const Reply headers = fetch(nginx.url("/patches/big.bin"), head);
    EXPECT_EQ(headers.status, 200);
    EXPECT_EQ(headers.header("content-length"), "100000");
}

TEST(NginxServerTest, StopsWhenDestroyed)
{
    TestSandbox sandbox;
    sandbox.writeFile("www/file.bin", "x");
    // Declared outside the block because the port is still needed when the server is gone.
    uint16_t port = 0;
    {
        NginxServer nginx(sandbox / "www");
        port = nginx.port();
        EXPECT_EQ(fetch(nginx.url("/file.bin")).body, "x");
    }
    // A shorter limit than the default, so a listener that accepts but never answers fails the
    // test sooner.
    Ask quick;
    quick.timeoutMs = 5000;
    // The result must be a failed connection, not a timeout: nothing may be listening on the port
    // any more.
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/file.bin", quick).result, CURLE_COULDNT_CONNECT);
}

// --- tinyproxy -------------------------------------------------------------------

TEST(TinyproxyServerTest, RelaysToTheFaultServerWhenCredentialsAllow)
{
    FaultServer origin;
    const std::string content = sampleContent();
    origin.addFile("/file.bin", content);
    TinyproxyServer open;
    TinyproxyServer guarded(std::make_pair(std::string("vantor"), std::string("s3cret-pass")));

    // The rows hold references, so both proxies have to outlive the table.
    const struct {
        const char* name;
        const TinyproxyServer& proxy;
        std::string credentials;
        long status;
    } cases[] = {
        {"open proxy", open, "", 200},
        {"open proxy, credentials anyway", open, "vantor:s3cret-pass", 200},
        {"guarded, no credentials", guarded, "", 407},
        // Tinyproxy 1.11 answers wrong credentials with 401, not 407.
        {"guarded, wrong password", guarded, "vantor:wrong", 401},
        {"guarded, wrong user", guarded, "other:s3cret-pass", 401},
        {"guarded, right credentials", guarded, "vantor:s3cret-pass", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the count below belong to this row alone.
        origin.clearRequests();
        Ask ask;
        ask.proxy = c.proxy.url();
        ask.proxyCredentials = c.credentials;
        const Reply reply = fetch(origin.url("/file.bin"), ask);
        EXPECT_EQ(reply.result, CURLE_OK);
        EXPECT_EQ(reply.status, c.status);
        // A refused request must end at the proxy; the origin may see only the ones that were
        // allowed.
        EXPECT_EQ(origin.requests().size(), c.status == 200 ? 1u : 0u);
        if (c.status == 200) {
            EXPECT_EQ(reply.body, content);
            // An absent header reads as an empty string, so any value proves that the request came
            // through the proxy and not straight from the client.
            EXPECT_NE(origin.requests().back().header("via"), "") << "tinyproxy marks what it relays";
        }
    }

    // Ranges and faults pass through the proxy.
    Ask resume;
    resume.proxy = guarded.url();
    resume.proxyCredentials = "vantor:s3cret-pass";
    resume.headers = {"Range: bytes=600-"};
    // Bytes 600 to 699 arrive out of the 400 announced. The lost connection must reach the client
    // as a partial file, not be smoothed over by the proxy.
    const Reply part = fetch(origin.url("/file.bin?drop_after=100"), resume);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.result, CURLE_PARTIAL_FILE);
    EXPECT_EQ(part.body, content.substr(600, 100));
    EXPECT_EQ(origin.requests().back().header("range"), "bytes=600-");
}

TEST(TinyproxyServerTest, RefusesCredentialsItsConfigurationCannotHold)
{
    // A blank, an "@", a quote, an empty user and an empty password. Each must be refused by the
    // constructor, before a test could run against a proxy with other credentials than it asked
    // for.
    for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
             {"user", "with space"}, {"user", "p@ss"}, {"us\"er", "x"}, {"", "x"}, {"user", ""}}) {
        SCOPED_TRACE(user + ":" + password);
        EXPECT_THROW(TinyproxyServer(std::make_pair(user, password)), std::invalid_argument);
    }
}

} // namespace
} // namespace Vantor::test
