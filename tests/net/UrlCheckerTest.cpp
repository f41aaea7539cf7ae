/*
 * These tests run UrlChecker::checkUrl against a fault server on loopback and judge it by the
 * returned bool, the log lines and the requests the server saw. The fixture serves one page, and
 * the query string chooses the trouble: a status, a redirect or a delay. A check that gives up
 * leaves its thread running and writing to the log, so a test that abandons one has to wait for
 * that thread before it ends. The stall timeout is shared by the whole program, so TearDown puts
 * it back.
 */
#include "net/UrlChecker.h"

#include "net/NetDownloader.h"
#include "net/NetTestFixture.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace Vantor;
using ::testing::Contains;

namespace {

class UrlCheckerTest : public test::NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        server.addFile("/help", "help page");
    }
    void TearDown() override
    {
        // A shortened timeout would otherwise stay in force for the tests that run later in the
        // same program.
        NetDownloader::setStallTimeout(NetDownloader::kDefaultStallTimeout);
        NetTest::TearDown();
    }

    // Compares whole lines, so a message with more text around it does not count. Levels are
    // padded to five characters, as in "INFO ".
    bool logged(const std::string& level, const std::string& message)
    {
        for (const std::string& line : log.messages(level))
            if (line == message)
                return true;
        return false;
    }

    // An abandoned check's thread logs "Thread interrupted" as its last act,
    // after the caller logged the same when it gave up; until then the
    // thread may still write to the log that the fixture removes.
    bool abandonedThreadEnded()
    {
        // A count of one means that only the caller has given up. A test that abandons two checks
        // could not use this.
        const std::vector<std::string> lines = log.messages("INFO ");
        return std::count(lines.begin(), lines.end(), "Thread interrupted") == 2;
    }
};

TEST_F(UrlCheckerTest, AnswersByTheFinalStatus)
{
    EXPECT_TRUE(UrlChecker::checkUrl(url("/help"), 3000));
    EXPECT_TRUE(UrlChecker::checkUrl(url("/help?redirect=/help"), 3000));
    EXPECT_FALSE(UrlChecker::checkUrl(url("/help?status=404"), 3000));
    EXPECT_THAT(log.messages("WARN "), Contains("HTTP return code superior 400: 404"));
    // The last request is the one for the 404, and it asked for headers only.
    EXPECT_EQ(server.requests().back().method, "HEAD");
}

TEST_F(UrlCheckerTest, NoAnswerAtAllIsFalse)
{
    // The address is taken while the server still runs.
    const std::wstring address = url("/help");
    server.stop();
    EXPECT_FALSE(UrlChecker::checkUrl(address, 3000));
    EXPECT_THAT(log.messages("WARN "), Contains("HTTP return code superior 400: 0"));
}

TEST_F(UrlCheckerTest, GivesUpAtItsLimitAndTheThreadFinishesAlone)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(UrlChecker::checkUrl(url("/help?delay_ms=1500"), 300));
    // The answer comes after 1500 ms and the limit is 300 ms, so 1400 leaves a slow machine room
    // and still proves that the caller did not wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400)) << "never waits for the answer";
    EXPECT_THAT(log.messages("ERROR"), Contains("Unable to finish thread in time 300ms"));
    EXPECT_THAT(log.messages("WARN "), Contains("HTTP request timeout 300"));

    // The abandoned request is interrupted and ends without waiting for the
    // answer; no one reads its status.
    ASSERT_TRUE(test::waitFor(
        [this] { return logged("INFO ", "Thread interrupted while waiting for data in NetDownloader. Stopping download"); },
        std::chrono::seconds(10)));
    // This is checked after the interruption was logged, since before that the missing line would
    // prove nothing.
    EXPECT_FALSE(logged("INFO ", "Download response 200"));
    ASSERT_TRUE(test::waitFor([this] { return abandonedThreadEnded(); }, std::chrono::seconds(10)));
}

TEST_F(UrlCheckerTest, AnAbandonedCheckOfAServerThatNeverAnswersEndsAtTheStallTime)
{
    // One second against a delay of ten minutes: the end can only come from the stall timeout.
    NetDownloader::setStallTimeout(std::chrono::seconds(1));
    EXPECT_FALSE(UrlChecker::checkUrl(url("/help?delay_ms=600000"), 300));
    // Its thread would otherwise wait as long as the server does.
    ASSERT_TRUE(test::waitFor([this] { return logged("INFO ", "Download response 0"); }, std::chrono::seconds(15)));
    ASSERT_TRUE(test::waitFor([this] { return abandonedThreadEnded(); }, std::chrono::seconds(10)));
}

TEST_F(UrlCheckerTest, ConcurrentChecksKeepTheirOwnResults)
{
    std::vector<std::thread> threads;
    // Six threads may add to this at once. Even numbers expect true and odd ones false, so a
    // result that crossed over to another check is counted.
    std::atomic<int> wrong{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            const bool expected = i % 2 == 0;
            if (UrlChecker::checkUrl(url(expected ? "/help" : "/help?status=500"), 5000) != expected)
                ++wrong;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
