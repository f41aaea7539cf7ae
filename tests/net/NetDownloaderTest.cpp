/*
 * Runs real transfers against local servers and judges each one by its status, libcurl code and
 * HTTP code, by the bytes left in the file or string, by the log lines, and by the requests the
 * server recorded. Query parameters such as stall_after, drop_after or redirects make the
 * fixture's server misbehave in a chosen way, while nginx and tinyproxy stand in for ordinary
 * servers and proxies. The download delay and the stall timeout are static settings shared by all
 * downloaders, so the fixture puts them back around each test. Proxy options are saved globally
 * and reach a downloader when the factory creates it.
 */
#include "net/NetDownloader.h"

#include "core/config/VantorConfiguration.h"
#include "net/NetTestFixture.h"
#include "net/NetDownloaderFactory.h"
#include "support/NginxServer.h"
#include "support/TinyproxyServer.h"
#include "system/ProxySettings.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <gmock/gmock.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using test::randomBytes;


// The fields stand in the order of the arguments of onDownloadProgress, because the listener fills
// them by position. Swapping two of the same type would still compile and silently mix up the
// values.
struct Progress {
    uint64_t downloaded, sinceLastBytes, total;
    std::chrono::microseconds sinceLastTime, sinceStart;
};

// Keeps the reports in the order they came. The vector has no lock, so the tests read it after
// download() has returned.
class RecordingListener : public NetDownloaderListener {
public:
    void onDownloadProgress(uint64_t downloaded, uint64_t sinceLastBytes, uint64_t total,
                            std::chrono::microseconds sinceLastTime, std::chrono::microseconds sinceStart) override
    {
        calls.push_back({downloaded, sinceLastBytes, total, sinceLastTime, sinceStart});
    }
    std::vector<Progress> calls;
};

class NetDownloaderTest : public test::NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        server.addFile("/file.bin", content);
        // The delay is static and outlives a downloader. A test that sets one and then leaves
        // through a failed ASSERT skips its own reset, and the next test would run slowed without
        // this line.
        NetDownloader::setDownloadDelay(0);
    }
    void TearDown() override
    {
        // AStalledTransferEnds shortens this static limit to one second and does not restore it
        // itself. Left in place, it would cut off later tests whose server pauses on purpose, such
        // as the one with stall_ms=1500.
        NetDownloader::setStallTimeout(NetDownloader::kDefaultStallTimeout);
        NetTest::TearDown();
    }

    // Runs a transfer on a thread of its own and waits for it at most bound.
    // One still running then is cut off by stopping the server, and the
    // answer is false: the limits under test should have ended it long before.
    bool endsWithin(std::chrono::seconds bound, const std::function<void()>& transfer)
    {
        boost::thread worker(transfer);
        if (worker.try_join_for(boost::chrono::seconds(bound.count())))
            return true;
        // Stopping the server comes before the join: it breaks the connection the transfer hangs
        // on, and without it the join would wait as long as the transfer does. The join itself
        // cannot be dropped, because the callers' lambdas write to their local variables by
        // reference.
        server.stop();
        worker.join();
        return false;
    }

    // Other numbers in the tests are built on this size: the throttle rates that give a transfer a
    // known duration, and the resume offsets of 100000 and 200000. Change them together.
    std::string content = randomBytes(300000);
    fs::path output = sandbox / "out" / "file.bin";
};

// Success is not simply "libcurl reported no error": 204 and 304 come back with code 0 and still
// count as HTTP errors, while 205 is accepted. From 400 up libcurl itself fails with 22, its code
// for an HTTP error. One downloader serves all the cases, so nothing of a failed transfer may leak
// into the next.
TEST_F(NetDownloaderTest, ClassifiesStatusesAndLibcurlCodes)
{
    struct Case {
        std::string query;
        DownloadStatus status;
        int32_t curlCode;
        uint16_t httpCode;
    };
    // The drop_after case has to stay last: the check after the loop reads the file it leaves, cut
    // at 1000 bytes.
    const Case cases[] = {
        {"", DL_OK, 0, 200},
        {"?status=205", DL_OK, 0, 205},
        {"?status=204", DL_HTTP_ERROR, 0, 204},
        {"?status=304", DL_HTTP_ERROR, 0, 304},
        {"?status=403", DL_HTTP_ERROR, 22, 403},
        {"?status=404", DL_HTTP_ERROR, 22, 404},
        {"?status=407", DL_HTTP_ERROR, 22, 407},
        {"?status=500", DL_HTTP_ERROR, 22, 500},
        {"?redirects=3", DL_OK, 0, 200},
        {"?drop_after=1000", DL_NETWORK_ERROR, CURLE_PARTIAL_FILE, 200},
    };
    NetDownloader downloader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const DownloadResult result = downloader.download(url("/file.bin" + c.query), output.wstring(), 0);
        EXPECT_EQ(result.url, url("/file.bin" + c.query));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.curlCode, c.curlCode);
        EXPECT_EQ(result.httpCode, c.httpCode);
    }
    EXPECT_EQ(test::readFile(output), content.substr(0, 1000)) << "a partial file stays for the caller";

    server.stop();
    // Nothing listens on the port any more, so the connection is refused before a status line
    // exists, and the HTTP code stays 0.
    const DownloadResult refused = downloader.download(url("/file.bin"), output.wstring(), 0);
    EXPECT_EQ(refused.status, DL_NETWORK_ERROR);
    EXPECT_EQ(refused.curlCode, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(refused.httpCode, 0);
}

TEST_F(NetDownloaderTest, DownloadsIntoAFileWithThrottledProgress)
{
    RecordingListener listener;
    NetDownloader downloader(&listener);
    // About 1.2 s of transfer: several reports, never closer than 100 ms.
    const DownloadResult result =
        downloader.download(url("/file.bin?throttle_bps=250000"), output.wstring(), 0);
    ASSERT_EQ(result.status, DL_OK);
    EXPECT_EQ(test::readFile(output), content);

    // At 250000 bytes/s the 300000 bytes leave room for about eleven reports 100 ms apart, and
    // asking for three tolerates a slow machine. It is an ASSERT because back() below needs a
    // non-empty vector.
    ASSERT_GE(listener.calls.size(), 3u);
    // The increments must join up without a gap. If one report says 25000 and the next 60000, the
    // second has to carry 35000 as its sinceLastBytes, including chunks that arrived between the
    // two without a report of their own.
    uint64_t previous = 0;
    for (const Progress& call : listener.calls) {
        EXPECT_GE(call.sinceLastTime, NetDownloader::kMinimumNotificationInterval);
        EXPECT_EQ(call.sinceLastBytes, call.downloaded - previous);
        EXPECT_GE(call.sinceStart, call.sinceLastTime);
        previous = call.downloaded;
    }
    EXPECT_EQ(listener.calls.back().total, content.size());
    EXPECT_THAT(log.messages("INFO "), Contains("Downloading " + server.url("/file.bin?throttle_bps=250000")));
    EXPECT_THAT(log.messages("INFO "), Contains("Download response 200"));
}

TEST_F(NetDownloaderTest, ResumesFromEqualSmallerAndLargerOffsets)
{
    struct Case {
        const char* name;
        size_t bytesOnDisk;
        std::string tail; // what follows them on disk (bytes not matching the server)
        uint64_t resumeFrom;
        const char* range; // the Range header sent, empty for none
        bool error;
    };
    // The tail in the second case shows where writing starts. The 200000 new bytes must go in at
    // offset 100000 and cover the garbage; appending at the end of the file would leave it in the
    // middle. In the third case 1000 bytes cannot be continued from 5000 without a hole, so the
    // whole file is fetched again.
    const Case cases[] = {
        {"equal", 100000, "", 100000, "bytes=100000-", false},
        {"file longer than the offset", 100000, "garbage past the offset", 100000, "bytes=100000-", false},
        {"offset beyond the file", 1000, "", 5000, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case keeps an error logged by one case out of the expectations of the
        // next.
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        sandbox.writeFile("out/file.bin", content.substr(0, c.bytesOnDisk) + c.tail);
        server.clearRequests();
        RecordingListener listener;
        NetDownloader downloader(&listener);
        const DownloadResult result = downloader.download(url("/file.bin"), output.wstring(), c.resumeFrom);
        EXPECT_EQ(result.status, DL_OK);
        // A non-empty range string means that a partial answer is expected. The fallback sends no
        // Range header and therefore gets a plain 200.
        EXPECT_EQ(result.httpCode, c.range[0] ? 206 : 200);
        EXPECT_EQ(test::readFile(output), content);
        // Guards the index below, and also shows that the fallback is decided before anything is
        // sent: there is no ranged request followed by a second, full one.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].header("range"), c.range);
        if (c.error)
            EXPECT_THAT(caseLog.messages("ERROR"),
                        ElementsAre("Unable to resume " + output.string() + " : pos is " +
                                    std::to_string(c.bytesOnDisk) + ", asked is " + std::to_string(c.resumeFrom) +
                                    ". Defaulting to full download"));
        else
            EXPECT_TRUE(caseLog.messages("ERROR").empty());
    }
}

// With 200000 of 300000 bytes already on disk, 100000 remain, and the total reported is that
// remainder rather than the file size. At 200000 bytes/s this takes about half a second, long
// enough for at least one report. The last report may come before the end, hence "at most" for the
// downloaded count.
TEST_F(NetDownloaderTest, ResumedProgressCountsOnlyTheNewBytes)
{
    sandbox.writeFile("out/file.bin", content.substr(0, 200000));
    RecordingListener listener;
    NetDownloader downloader(&listener);
    ASSERT_EQ(downloader.download(url("/file.bin?throttle_bps=200000"), output.wstring(), 200000).status, DL_OK);
    ASSERT_FALSE(listener.calls.empty());
    EXPECT_LE(listener.calls.back().downloaded, 100000u);
    EXPECT_EQ(listener.calls.back().total, 100000u);
}

TEST_F(NetDownloaderTest, OutputBesideAFileIsRefusedAndTheNextTransferRuns)
{
    sandbox.writeFile("blocker", "a file, not a directory");
    NetDownloader downloader;
    const fs::path blocked = sandbox / "blocker" / "file.bin";
    const DownloadResult result = downloader.download(url("/file.bin"), blocked.wstring(), 0);
    EXPECT_EQ(result.status, DL_UNABLE_TO_OPEN_OUTPUT_FILE);
    // The output file is opened before the server is contacted, so a path that cannot be written
    // costs no request.
    EXPECT_TRUE(server.requests().empty());
    ASSERT_EQ(log.messages("ERROR").size(), 1u);
    EXPECT_THAT(log.messages("ERROR")[0], HasSubstr("Unable to open outputfile " + blocked.string()));

    // The early return must also release the instance. If it still counted as running, this call
    // would give DL_ALREADY_RUNNING.
    EXPECT_EQ(downloader.download(url("/file.bin"), output.wstring(), 0).status, DL_OK);
}

TEST_F(NetDownloaderTest, AWriteFailureEndsTheTransferAsAFailure)
{
    // A child process whose files may not grow past 64 KiB plays the full disk.
    const pid_t child = ::fork();
    // By default SIGXFSZ kills a process that writes past its file size limit. Once the signal is
    // ignored, the write fails with an error instead, which is what the downloader has to handle.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Set after the fork, so that the test process keeps its own limit. 65536 is well below
        // the 300000 bytes of the body, so the failure comes in mid-transfer. The limit holds for
        // each file the child writes, its log included.
        const rlimit limit{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        NetDownloader downloader;
        // The exit code carries the verdict, since an EXPECT failing in the child would not be
        // counted in the parent. Leaving with _exit skips destructors and exit handlers, so the
        // child does not tear down the fixture it shares with the parent.
        const DownloadResult result = downloader.download(url("/file.bin"), output.wstring(), 0);
        ::_exit(result.status == DL_NETWORK_ERROR && result.curlCode == CURLE_WRITE_ERROR ? 0 : 1);
    }
    // A failed fork gives -1, and waitpid(-1) would wait for any child of this process instead of
    // reporting the failure.
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write must end the transfer as a write error";
    // The child wrote this line in its own copy of the memory, so the check depends on the
    // captured log being kept outside the process.
    EXPECT_THAT(log.messages("ERROR"), Contains("Error while writing data to buffer"));
}

TEST_F(NetDownloaderTest, SecondTransferOnTheSameInstanceIsRefused)
{
    NetDownloader downloader;
    boost::thread first([&] { downloader.download(url("/file.bin?stall_ms=1500"), output.wstring(), 0); });
    // Once the server has recorded the request, the first transfer surely holds the instance, and
    // the 1.5 s stall keeps it there while the second call is made.
    ASSERT_TRUE(test::waitFor([&] { return !server.requests().empty(); }, std::chrono::seconds(5)));
    // The refusal must come before the string is cleared. Other failures do empty it, as the tests
    // for 404 and for refused protocols show.
    std::string body = "untouched";
    const DownloadResult refused = downloader.downloadToString(url("/file.bin"), body, 0);
    // The first transfer has to be finished before its output file is compared below, which shows
    // that the refused call did not disturb it.
    first.join();
    EXPECT_EQ(refused.status, DL_ALREADY_RUNNING);
    EXPECT_EQ(body, "untouched");
    EXPECT_EQ(log.messages("ERROR"),
              (std::vector<std::string>{"Unable to download : downloader already running",
                                        "Unable to download " + server.url("/file.bin") +
                                            " : downloader already running"}));
    EXPECT_EQ(test::readFile(output), content);
}

TEST_F(NetDownloaderTest, InterruptingTheThreadEndsAFlowingTransfer)
{
    DownloadResult result;
    NetDownloader downloader;
    // At 20000 bytes/s the body would take 15 s, so ending within the 5 s allowed below can be
    // credited to the interruption and not to a finished transfer.
    boost::thread worker([&] { result = downloader.download(url("/file.bin?throttle_bps=20000"), output.wstring(), 0); });
    // A non-empty file proves that data is already being written, so the interruption hits a
    // flowing transfer rather than one still connecting.
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(output) && fs::file_size(output) > 0; }, std::chrono::seconds(5)));
    worker.interrupt();
    ASSERT_TRUE(worker.try_join_for(boost::chrono::seconds(5))) << "the transfer must end at its next chunk";
    EXPECT_EQ(result.status, DL_NETWORK_ERROR);
    EXPECT_TRUE(result.interrupted);
    // Between two chunks the progress check may see the interruption first;
    // either way the transfer ends with the line of the check that saw it.
    if (result.curlCode == CURLE_WRITE_ERROR) {
        EXPECT_THAT(log.messages("INFO "),
                    Contains("Thread interrupted while readingData from NetDownloader. Stopping download"));
    } else {
        EXPECT_EQ(result.curlCode, CURLE_ABORTED_BY_CALLBACK);
        EXPECT_THAT(log.messages("INFO "),
                    Contains("Thread interrupted while waiting for data in NetDownloader. Stopping download"));
    }
}

// No chunk arrives while a server stalls: the stop must not wait for the
// stall limit, which a person stopping the program would take for a hang.
TEST_F(NetDownloaderTest, InterruptingTheThreadEndsAStalledTransfer)
{
    DownloadResult result;
    NetDownloader downloader;
    boost::thread worker(
        [&] { result = downloader.download(url("/file.bin?stall_after=200000&stall_ms=600000"), output.wstring(), 0); });
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(output) && fs::file_size(output) > 0; }, std::chrono::seconds(5)));
    worker.interrupt();
    worker.join();
    // Once the server stalls no write takes place, so it falls to the progress check to notice the
    // interruption. That is why the code is the one for an abort by callback and not a write
    // error.
    EXPECT_EQ(result.curlCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(fs::file_size(output), 200000u) << "what arrived stays for a resume";
}

TEST_F(NetDownloaderTest, DelaySlowsEveryChunkUntilItIsCleared)
{
    // Even a body this small has at least one chunk, so at least one sleep of 400 ms must show in
    // the elapsed time.
    server.addFile("/small.bin", randomBytes(1000));
    NetDownloader downloader;
    NetDownloader::setDownloadDelay(400);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(downloader.download(url("/small.bin"), output.wstring(), 0).status, DL_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

    // Cleared while a slowed transfer runs: the rest arrives without sleeping.
    NetDownloader::setDownloadDelay(1000);
    DownloadResult result;
    boost::thread worker([&] { result = downloader.download(url("/file.bin"), output.wstring(), 0); });
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(output) && fs::file_size(output) > 0; }, std::chrono::seconds(5)));
    NetDownloader::setDownloadDelay(0);
    // The delay must be read anew during the transfer. libcurl hands over at most 16384 bytes per
    // write by default, so 300000 bytes make 19 chunks or more; with one second of sleep for each,
    // the transfer would take some 19 s and miss this bound.
    ASSERT_TRUE(worker.try_join_for(boost::chrono::seconds(5)));
    EXPECT_EQ(result.status, DL_OK);
}

TEST_F(NetDownloaderTest, DownloadsIntoTextAndWideText)
{
    // C3 A9 is a complete UTF-8 character, while E2 82 is the start of a three-byte one whose last
    // byte is missing. The space after \x82 is needed in the source too: without it the e of "end"
    // would be read as another hex digit.
    server.addFile("/text.txt", "caf\xC3\xA9 \xE2\x82 end");
    NetDownloader downloader;
    std::string bytes;
    EXPECT_EQ(downloader.downloadToString(url("/text.txt"), bytes, 0).status, DL_OK);
    EXPECT_EQ(bytes, "caf\xC3\xA9 \xE2\x82 end");
    // Starting from a non-empty string shows that the body replaces the old text instead of being
    // appended. The narrow form keeps the broken sequence byte for byte, whereas the wide form
    // turns its two bytes into a single question mark.
    std::wstring text = L"replaced";
    EXPECT_EQ(downloader.downloadToWideString(url("/text.txt"), text, 0).status, DL_OK);
    EXPECT_EQ(text, L"caf\u00e9 ? end");
    EXPECT_EQ(downloader.downloadToWideString(url("/text.txt?status=404"), text, 0).status, DL_HTTP_ERROR);
    EXPECT_EQ(text, L"") << "a failed transfer leaves what it received, here nothing";
}

TEST_F(NetDownloaderTest, HeadRequestsAndTheNetworkTest)
{
    NetDownloader downloader;
    EXPECT_EQ(downloader.getHttpResponseCode(url("/file.bin")), 200);
    EXPECT_EQ(server.requests().back().method, "HEAD");
    EXPECT_EQ(downloader.getHttpResponseCode(url("/missing")), 404);

    struct Case {
        std::string query;
        bool reachable;
    };
    // A redirect is followed and judged by where it ends, so the second case counts as reachable.
    // An answer alone is not enough: a 404 means unreachable although the server replied.
    for (const Case& c : {Case{"/file.bin", true}, Case{"/file.bin?redirect=/file.bin", true},
                          Case{"/file.bin?status=404", false}}) {
        SCOPED_TRACE(c.query);
        // testNetwork() takes no address. It looks up this property when called, so setting it
        // before each call is enough to steer it.
        VantorConfiguration::getInstance()->setProperty(L"TEST_NETWORK_URL", url(c.query));
        EXPECT_EQ(NetDownloader::testNetwork(), c.reachable);
    }
    EXPECT_THAT(log.messages("INFO "), Contains("Trying test URL : " + server.url("/file.bin")));
    server.stop();
    // Without a response there is no code to return, and 0 stands for that.
    EXPECT_EQ(downloader.getHttpResponseCode(url("/file.bin")), 0);
    EXPECT_FALSE(NetDownloader::testNetwork());
}

TEST_F(NetDownloaderTest, RealServerServesAndResumes)
{
    // Here nginx answers the range requests with its own logic, so whole and resumed downloads are
    // not checked against the scripted server alone.
    sandbox.writeFile("www/patch.zip", content);
    test::NginxServer nginx(sandbox / "www");
    NetDownloader downloader;
    test::expectWholeThenResumed(downloader, utf8ToWide(nginx.url("/patch.zip")), output, content);
    EXPECT_EQ(downloader.download(utf8ToWide(nginx.url("/missing.zip")), output.wstring(), 0).httpCode, 404);
}

// The player's proxy, as the options dialog saves it.
void useProxy(bool enabled, const std::string& host, uint16_t port, int32_t type, const std::string& login = "",
              const std::string& password = "")
{
    ProxySettings proxy;
    proxy.enabled = enabled;
    proxy.host = host;
    proxy.port = port;
    // A plain integer rather than a checked type, which lets the tests save values that are not
    // valid, such as 0 and 4.
    proxy.type = type;
    proxy.login = login;
    proxy.password = password;
    ProxySettings::saveProxySettings(proxy);
}

TEST_F(NetDownloaderTest, TransfersGoThroughTheConfiguredProxy)
{
    test::TinyproxyServer open;
    test::TinyproxyServer guarded(std::make_pair(std::string("joueur"), std::string("s3cret")));
    struct Case {
        const char* name;
        test::TinyproxyServer* proxy;
        int32_t type;
        std::string login, password;
        uint16_t httpCode;
        std::vector<std::string> errors;
    };
    // An unknown type is logged as an error but does not stop the transfer or bypass the proxy: it
    // is still used, as the 200 together with the via header shows. A login without a password
    // ends like no credentials at all, with 407.
    const Case cases[] = {
        {"open proxy", &open, ProxySettings::HTTP, "", "", 200, {}},
        {"credentials", &guarded, ProxySettings::HTTP, "joueur", "s3cret", 200, {}},
        {"no credentials", &guarded, ProxySettings::HTTP, "", "", 407, {}},
        {"login without password", &guarded, ProxySettings::HTTP, "joueur", "", 407, {}},
        // This proxy tells wrong credentials (401) from missing ones (407).
        {"wrong password", &guarded, ProxySettings::HTTP, "joueur", "nope", 401, {}},
        {"unknown type 4", &open, 4, "", "", 200, {"Unknown proxy type, option xml corrupted: 4"}},
        {"unknown type 0", &open, 0, "", "", 200, {"Unknown proxy type, option xml corrupted: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        useProxy(true, "127.0.0.1", c.proxy->port(), c.type, c.login, c.password);
        server.clearRequests();
        const DownloadResult result = NetDownloaderFactory::standard()->create()->download(url("/file.bin"), output.wstring(), 0);
        EXPECT_EQ(result.httpCode, c.httpCode);
        EXPECT_EQ(caseLog.messages("ERROR"), c.errors);
        EXPECT_THAT(caseLog.messages("INFO "), Contains("Using a proxy to connect 127.0.0.1:" +
                                                        std::to_string(c.proxy->port()) + " type " +
                                                        std::to_string(c.type)));
        if (c.httpCode == 200) {
            ASSERT_EQ(server.requests().size(), 1u);
            EXPECT_NE(server.requests()[0].header("via"), "") << "the request came through the proxy";
        } else {
            // A 401 or 407 here is the proxy's own answer. The empty request list proves it,
            // because the target server never saw the transfer.
            EXPECT_TRUE(server.requests().empty());
        }
        for (const std::string& line : caseLog.lines())
            EXPECT_EQ(line.find("s3cret"), std::string::npos) << "the password never reaches the log";
    }

    // Disabled, or without a port: straight to the server.
    for (auto [enabled, port] : {std::pair{false, open.port()}, std::pair{true, uint16_t(0)}}) {
        useProxy(enabled, "127.0.0.1", port, ProxySettings::HTTP);
        server.clearRequests();
        EXPECT_EQ(NetDownloaderFactory().create()->download(url("/file.bin"), output.wstring(), 0).status, DL_OK);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].header("via"), "");
    }
}

// The proxy is the one the options held when the downloader was made: a
// change reaches the next downloader, never one already made.
TEST_F(NetDownloaderTest, ProxyChangesReachTheNextDownloaderOnly)
{
    test::TinyproxyServer proxy;
    useProxy(false, "127.0.0.1", proxy.port(), ProxySettings::HTTP);
    const std::unique_ptr<Downloader> before = NetDownloaderFactory::standard()->create();
    useProxy(true, "127.0.0.1", proxy.port(), ProxySettings::HTTP);
    const std::unique_ptr<Downloader> after = NetDownloaderFactory::standard()->create();
    // Both transfers run after the options were changed. A downloader that looked up its proxy at
    // its first transfer, instead of when it was made, would send the earlier one through the
    // proxy as well.
    for (auto [downloader, viaProxy] : {std::pair{before.get(), false}, std::pair{after.get(), true}}) {
        server.clearRequests();
        EXPECT_EQ(downloader->download(url("/file.bin"), output.wstring(), 0).status, DL_OK);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].header("via").empty(), !viaProxy);
    }
}

// --------------------------------------------------- what the server may ask

// A whole address as one query value.
std::string percentEncoded(const std::string& text)
{
    // The address has reserved characters of its own that must survive being decoded once by the
    // server. The gopher address holds %0D, which becomes %250D here and is %0D again after that
    // decoding; unescaped, it would arrive as a raw carriage return.
    char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
    std::string encoded(escaped);
    // libcurl allocated the buffer, so it goes back through curl_free, after the copy has been
    // taken.
    curl_free(escaped);
    return encoded;
}

TEST_F(NetDownloaderTest, OnlyHttpAndHttpsAreUsedEvenAfterARedirect)
{
    const fs::path secret = sandbox.writeFile("secret.txt", "a file of the player's");
    const std::string fileAddress = "file://" + secret.string();
    // gopher's "_" type sends the rest of the path, decoded, as raw bytes to
    // any port: here a whole HTTP request that the fault server would record.
    const std::string gopherAddress = "gopher://127.0.0.1:" + std::to_string(server.port())
        + "/_GET%20/smuggled%20HTTP/1.1%0D%0AHost:%20x%0D%0A%0D%0A";
    // The direct and the redirected cases are both needed, since libcurl restricts the protocols
    // of a first request and those of a redirect through separate options.
    const struct {
        const char* name;
        std::string address;
    } cases[] = {
        {"file", fileAddress},
        {"gopher", gopherAddress},
        {"redirect to file", server.url("/file.bin?redirect=" + percentEncoded(fileAddress))},
        {"redirect to gopher", server.url("/file.bin?redirect=" + percentEncoded(gopherAddress))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        server.clearRequests();
        const std::wstring address = utf8ToWide(c.address);
        NetDownloader downloader;
        const DownloadResult toFile = downloader.download(address, output.wstring(), 0);
        EXPECT_EQ(toFile.status, DL_NETWORK_ERROR);
        EXPECT_EQ(toFile.curlCode, CURLE_UNSUPPORTED_PROTOCOL);
        // The output file has been opened and emptied by the time the protocol is refused. The
        // string below is cleared in the same way.
        EXPECT_EQ(test::readFile(output), "");
        std::string text = "untouched";
        const DownloadResult toText = downloader.downloadToString(address, text, 0);
        EXPECT_EQ(toText.curlCode, CURLE_UNSUPPORTED_PROTOCOL);
        EXPECT_EQ(text, "");
        EXPECT_EQ(downloader.getHttpResponseCode(address), 0);

        // The redirect cases rightly leave a request for /file.bin, so the list cannot be expected
        // to be empty; only the smuggled path is ruled out.
        for (const test::FaultServer::Request& request : server.requests()) {
            EXPECT_NE(request.path, "/smuggled") << "raw bytes reached a local service";
        }
        const std::vector<std::string> errors = caseLog.messages("ERROR");
        // One line for each of the three calls: to a file, to a string, and the HEAD request. Each
        // names the address that was asked for, not the redirect's target.
        EXPECT_EQ(errors.size(), 3u);
        for (const std::string& error : errors)
            EXPECT_THAT(error, HasSubstr("Download of " + c.address + " refused : only http and https are allowed"));
    }
    EXPECT_EQ(test::readFile(secret), "a file of the player's");
}

TEST_F(NetDownloaderTest, ARedirectChainLongerThanTheCapFails)
{
    const struct {
        long hops;
        DownloadStatus status;
        int32_t curlCode;
    } cases[] = {
        {NetDownloader::kMaximumRedirects, DL_OK, CURLE_OK},
        {NetDownloader::kMaximumRedirects + 1, DL_NETWORK_ERROR, CURLE_TOO_MANY_REDIRECTS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hops);
        server.clearRequests();
        NetDownloader downloader;
        const DownloadResult result =
            downloader.download(url("/file.bin?redirects=" + std::to_string(c.hops)), output.wstring(), 0);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.curlCode, c.curlCode);
        const long hopsTaken = std::min(c.hops, NetDownloader::kMaximumRedirects);
        // A chain within the cap costs one request per redirect plus one for the file. One hop
        // beyond it gives the same count: with a cap of 5, six redirect answers arrive and the
        // sixth is not followed, so the file itself is never requested.
        EXPECT_EQ(server.requests().size(), static_cast<size_t>(hopsTaken + 1));
        // Comes after the count above, because the HEAD request follows the chain again and adds
        // its own requests to the list.
        EXPECT_EQ(downloader.getHttpResponseCode(url("/file.bin?redirects=" + std::to_string(c.hops))),
                  c.status == DL_OK ? 200 : 0);
    }
}

TEST_F(NetDownloaderTest, BodiesStopAtTheirSizeLimit)
{
    const uint64_t size = content.size();
    // Exactly at the limit, so that together with the copy one byte longer it pins the boundary: a
    // body of the limit's size passes and the next byte fails.
    const std::string text = randomBytes(NetDownloader::kTextSizeLimit, 3);
    server.addFile("/text.bin", text);
    server.addFile("/longer-text.bin", text + "x");
    enum Form { toString, toWideString, toFile };
    // The cases cover bodies with and without an announced length. Where the server gives none,
    // the limit can be enforced only by counting what arrives, so a check of the header alone
    // would let those through.
    struct Case {
        const char* name;
        std::string target;
        Form form;
        uint64_t resumeFrom = 0;
        uint64_t expectedSize = 0; // of a file
        bool exceeded = false;
    };
    // An endless body comes at a few MB/s, so that a downloader without a
    // limit fills neither memory nor disk before the test gives up on it.
    const Case cases[] = {
        {"text at the limit", "/text.bin", toString},
        {"text a byte longer", "/longer-text.bin", toString, 0, 0, true},
        {"endless text", "/text.bin?endless=1&throttle_bps=4000000", toString, 0, 0, true},
        {"endless wide text", "/text.bin?endless=1&throttle_bps=4000000", toWideString, 0, 0, true},
        {"file of its size without length", "/file.bin?length=none", toFile, 0, size},
        {"file longer than announced, without length", "/file.bin?length=none", toFile, 0, size - 1, true},
        {"file longer than announced, with its length", "/file.bin", toFile, 0, size - 1, true},
        {"endless file", "/file.bin?endless=1&throttle_bps=4000000", toFile, 0, size, true},
        {"resumed file of its size", "/file.bin?length=none", toFile, 100000, size},
        {"resumed file longer than announced", "/file.bin?length=none", toFile, 100000, size - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        // Puts the bytes to resume from on disk. With an offset of 0 this empties the file, so no
        // case inherits the output of the one before.
        sandbox.writeFile("out/file.bin", content.substr(0, c.resumeFrom));
        DownloadResult result;
        std::string received;
        NetDownloader downloader;
        // At 4000000 bytes/s these 20 s allow about 80 MB at the most, should the limit fail to
        // stop an endless body.
        ASSERT_TRUE(endsWithin(std::chrono::seconds(20), [&] {
            if (c.form == toFile) {
                result = downloader.download(url(c.target), output.wstring(), c.resumeFrom, c.expectedSize);
                received = test::readFile(output);
            } else if (c.form == toString) {
                result = downloader.downloadToString(url(c.target), received, 0);
            } else {
                std::wstring wide;
                result = downloader.downloadToWideString(url(c.target), wide, 0);
                received = wideToUtf8(wide);
            }
        }));
        // For a file the limit covers the whole file, not just the new part. Resuming at 100000
        // with an expected size of 299999, the 200000 bytes still to come are fewer than the
        // limit, yet together they make 300000 and exceed it.
        const uint64_t limit = c.form == toFile ? c.expectedSize : NetDownloader::kTextSizeLimit;
        if (!c.exceeded) {
            EXPECT_EQ(result.status, DL_OK);
            EXPECT_EQ(received, c.form == toFile ? content : text);
            EXPECT_THAT(caseLog.messages("ERROR"), IsEmpty());
            continue;
        }
        EXPECT_EQ(result.status, DL_NETWORK_ERROR);
        EXPECT_EQ(result.curlCode, CURLE_FILESIZE_EXCEEDED);
        // Random bytes are mostly not valid UTF-8 and are replaced when converted to wide text, so
        // the length after the way back is no measure of the bytes received.
        if (c.form != toWideString) {
            EXPECT_LE(received.size(), limit);
        }
        EXPECT_THAT(caseLog.messages("ERROR"),
                    ElementsAre("Download of " + server.url(c.target) + " stopped : the body exceeds its size limit of "
                                + std::to_string(limit) + " bytes"));
    }
}

TEST_F(NetDownloaderTest, AStalledTransferEnds)
{
    NetDownloader::setStallTimeout(std::chrono::seconds(1));
    // The server holds back its answer for ten minutes in the delay_ms cases, so an end within the
    // 15 s below must come from the stall limit of one second.
    const struct {
        const char* name;
        std::string target;
        bool head;
    } cases[] = {
        {"body stops", "/file.bin?stall_after=1000", false},
        {"no answer", "/file.bin?delay_ms=600000", false},
        {"no answer to a HEAD request", "/file.bin?delay_ms=600000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetDownloader downloader;
        DownloadResult result;
        // An impossible code to begin with: 0 is the expected answer, and starting from 0 would
        // hide a call that never assigned it.
        uint16_t status = 999;
        // libcurl looks at the speed about once a second: well within the bound.
        ASSERT_TRUE(endsWithin(std::chrono::seconds(15), [&] {
            if (c.head)
                status = downloader.getHttpResponseCode(url(c.target));
            else
                result = downloader.download(url(c.target), output.wstring(), 0);
        }));
        if (c.head) {
            EXPECT_EQ(status, 0);
        } else {
            EXPECT_EQ(result.status, DL_NETWORK_ERROR);
            EXPECT_EQ(result.curlCode, CURLE_OPERATION_TIMEDOUT);
        }
    }
}

TEST_F(NetDownloaderTest, NetrcIsNeverRead)
{
    sandbox.writeFile("home/.netrc", "machine 127.0.0.1 login joueur password s3cret\n");
    // libcurl looks for .netrc in the directory HOME names, so the planted file is the one it
    // would find.
    environment.set("HOME", (sandbox / "home").string());
    test::TinyproxyServer proxy;
    const struct {
        const char* name;
        bool viaProxy;
    } cases[] = {{"straight to the server", false}, {"through a proxy without credentials", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useProxy(c.viaProxy, "127.0.0.1", proxy.port(), ProxySettings::HTTP);
        server.clearRequests();
        EXPECT_EQ(NetDownloaderFactory().create()->download(url("/file.bin"), output.wstring(), 0).status, DL_OK);
        ASSERT_EQ(server.requests().size(), 1u);
        // Credentials taken from the file would appear in this header. The request succeeds either
        // way, so the status alone would not reveal them.
        EXPECT_EQ(server.requests()[0].header("authorization"), "");
        EXPECT_EQ(server.requests()[0].header("via").empty(), !c.viaProxy);
    }
}

} // namespace
