/*
 * Drives the real logger and judges it by the file it leaves behind: line layout, level names,
 * early buffering, the size limit, truncation, escaping, threads and unusable paths. The fixture
 * resets the singletons, points the log property at a sandbox path and only then fetches the
 * logger. Nothing reaches the disk until a test calls enableFileOutput(). After that the tests
 * log, read the file back whole or split into lines, and usually find the banner at index 0 with
 * their own lines behind it.
 */
#include "core/config/Logger.h"

#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "support/TestSandbox.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

namespace fs = boost::filesystem;
using Vantor::Logger;

namespace {

// Searched for as a substring, so whatever else stands on the banner's line does not matter.
const char* const kBanner = "########################### NEW VANTOR INSTANCE ###########################";

// Rebuilds the logger's time stamp independently of it. The month name comes from a fixed table,
// so the locale has no influence, and month() counts from 1, hence the - 1. For 5 March 2024,
// 07:08:09 the result is "2024-Mar-05 07:08:09".
std::string stamp(const boost::posix_time::ptime& time)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%s-%02d %02d:%02d:%02d", static_cast<int>(time.date().year()),
                  months[time.date().month() - 1], static_cast<int>(time.date().day()),
                  static_cast<int>(time.time_of_day().hours()), static_cast<int>(time.time_of_day().minutes()),
                  static_cast<int>(time.time_of_day().seconds()));
    return text;
}

boost::posix_time::ptime now() { return boost::posix_time::second_clock::local_time(); }

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { startLogger(); }
    void TearDown() override { Vantor::test::resetFoundationSingletons(); }

    // A logger that buffers until enableFileOutput(), writing to the sandbox.
    void startLogger()
    {
        // The order matters: the old instances go first, then the path is set, then the logger is
        // fetched. Fetched earlier, the logger could exist before the sandbox path is known.
        Vantor::test::resetFoundationSingletons();
        Vantor::VantorConfiguration::getInstance()->setProperty(L"VANTOR_LOGGING_FILE", logFile.wstring());
        logger = Logger::getInstance();
    }

    std::vector<std::string> lines() const
    {
        // getline strips the LF, and a final line that ends in LF adds no empty entry, so the
        // vector's size is the number of written lines.
        std::vector<std::string> result;
        std::istringstream content(Vantor::test::readFile(logFile));
        for (std::string line; std::getline(content, line);)
            result.push_back(line);
        return result;
    }

    // Must stay declared before logFile, whose initializer uses it; members are initialized in
    // declaration order.
    Vantor::test::TestSandbox sandbox;
    fs::path logFile = sandbox / "logs" / "vantor.log";
    Logger* logger = nullptr;
};

TEST_F(LoggerTest, LineFormatIsExact)
{
    logger->enableFileOutput();
    const auto before = now();
    // Names the source line of the LOG_WARN directly below. Keep the two adjacent, because a line
    // inserted between them makes the expected number wrong.
    const int line = __LINE__ + 1;
    LOG_WARN(L"%s has %d %s: caf\u00e9", std::wstring(L"Kelto \u20ac"), 3, L"parts");
    const auto after = now();

    const std::string content = Vantor::test::readFile(logFile);
    const std::string expectedTail =
        "](LoggerTest.cpp:" + std::to_string(line) + ") Kelto \xE2\x82\xAC has 3 parts: caf\xC3\xA9\n";
    // The clock may move to the next second during the call, so the stamp taken before it and the
    // one taken after it are both accepted.
    const std::string optionA = "WARN  [" + stamp(before) + expectedTail;
    const std::string optionB = "WARN  [" + stamp(after) + expectedTail;
    // If there is no LF, find gives npos and adding 1 wraps round to 0, which the assertion below
    // catches.
    const size_t second = content.find('\n') + 1;
    ASSERT_GT(second, 0u);
    EXPECT_EQ(content.substr(0, second).find(kBanner), content.find(kBanner));
    const std::string written = content.substr(second);
    EXPECT_TRUE(written == optionA || written == optionB) << written;
    EXPECT_EQ(content.find('\r'), std::string::npos) << "lines end with LF only here";
}

TEST_F(LoggerTest, LevelNamesAndDiscardedLevels)
{
    logger->enableFileOutput();
    // Levels 5 and 17 must leave no line, while -1 is written as UNDEF. The path mixes both kinds
    // of slash, and only "Source.cpp" may remain of it.
    for (int level : {0, 1, 2, 3, 4, 5, 17, -1})
        logger->log(level, "dir/sub\\Source.cpp", 7, L"level %d", level);

    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 7u); // the banner, then 0..4 and -1
    const std::regex shape(R"(^(ERROR|WARN |INFO |DEBUG|TRACE|UNDEF) \[\d{4}-[A-Z][a-z]{2}-\d{2} \d{2}:\d{2}:\d{2}\]\(Source\.cpp:7\) level -?\d+$)");
    const char* const names[] = {"ERROR", "WARN ", "INFO ", "DEBUG", "TRACE", "UNDEF"};
    for (size_t i = 1; i < written.size(); ++i) {
        SCOPED_TRACE(written[i]);
        EXPECT_TRUE(std::regex_match(written[i], shape));
        // Index 0 is the banner, so line i belongs to names[i - 1]. The names are padded to five
        // characters, which is why five are compared.
        EXPECT_EQ(written[i].substr(0, 5), names[i - 1]);
    }
    // Shows that the UNDEF line came from level -1 and not from 5 or 17.
    EXPECT_EQ(written.back().substr(written.back().size() - 2), "-1");
}

TEST_F(LoggerTest, PendingLinesComeFirstWithTheirOwnTime)
{
    LOG_INFO(L"before enabling");
    const auto pendingTime = now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // the stamps have one-second resolution
    EXPECT_FALSE(fs::exists(logFile));

    logger->enableFileOutput();
    LOG_INFO(L"after enabling");
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_NE(written[0].find(kBanner), std::string::npos);
    EXPECT_NE(written[1].find(") before enabling"), std::string::npos);
    // The line was written to the file over a second after it was logged, yet it must carry the
    // time of logging.
    EXPECT_NE(written[1].find("[" + stamp(pendingTime) + "]"), std::string::npos);
    EXPECT_NE(written[2].find(") after enabling"), std::string::npos);
    EXPECT_EQ(written[2].find("[" + stamp(pendingTime) + "]"), std::string::npos);
}

TEST_F(LoggerTest, OversizedLogIsRemovedAtStart)
{
    struct Case {
        uintmax_t size;
        bool kept;
    };
    // The limit itself is still allowed: 1048576 bytes (1024 * 1024) are kept and one byte more
    // removes the file.
    for (const Case c : {Case{1048576, true}, Case{1048577, false}}) {
        SCOPED_TRACE(c.size);
        Vantor::test::resetFoundationSingletons();
        sandbox.writeFile("logs/vantor.log", std::string(c.size, 'x'));
        startLogger();
        logger->enableFileOutput();
        const std::string content = Vantor::test::readFile(logFile);
        if (c.kept) {
            EXPECT_EQ(content.substr(0, c.size), std::string(c.size, 'x'));
            // Searching from c.size on proves that the banner was appended behind the old content.
            EXPECT_NE(content.find(kBanner, c.size), std::string::npos);
        } else {
            EXPECT_EQ(content.find('x'), std::string::npos);
            EXPECT_NE(content.find(kBanner), std::string::npos);
        }
    }
}

TEST_F(LoggerTest, OverlongMessageIsCutAndKeepsItsLineEnd)
{
    logger->enableFileOutput();
    LOG_INFO(L"%s", std::wstring(10000, L'a'));
    LOG_INFO(L"next");
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 3u);
    // Counted in characters after decoding, not in bytes. The LF is already stripped by lines(),
    // so 4094 characters remain of the 4095.
    EXPECT_EQ(Vantor::utf8ToWide(written[1]).size(), Logger::kBufferSize - 2); // 4095 with the line end
    EXPECT_NE(written[2].find(") next"), std::string::npos);
}

// A name or an address from a server cannot end its line and forge the next
// one: control characters in arguments are written escaped, while the
// format's own line ends and tabs stay.
TEST_F(LoggerTest, ArgumentsCannotStartALineOfTheirOwn)
{
    logger->enableFileOutput();
    const std::wstring forged = L"a.zip\nERROR [2026-Dec-14 00:00:00](Core.cpp:1) forged\r\x1b[2J\u2028\x85\t.";
    // The same text goes in as a std::wstring and as a plain pointer, since both kinds of argument
    // have to be escaped. The format's own LF splits the message in two, which makes four lines
    // with the banner and "next".
    LOG_INFO(L"Download of %s\n\tthen %s", forged, forged.c_str());
    LOG_INFO(L"next");
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 4u) << Vantor::test::readFile(logFile);
    const std::string escaped = "a.zip\\nERROR [2026-Dec-14 00:00:00](Core.cpp:1) forged\\r\\x1B[2J\\u2028\\x85\\t.";
    EXPECT_NE(written[1].find(") Download of " + escaped), std::string::npos) << written[1];
    EXPECT_EQ(written[2], "\tthen " + escaped);
    EXPECT_NE(written[3].find(") next"), std::string::npos);
}

TEST_F(LoggerTest, LinesFromManyThreadsNeverInterleave)
{
    logger->enableFileOutput();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Thread t fills its lines with one letter of its own, 'a' to 'd'. Four threads with
            // 200 lines and the banner give the 801 lines expected below.
            for (int i = 0; i < 200; ++i)
                LOG_DEBUG(L"thread %d line %d %s", t, i, std::wstring(100, L'a' + t));
        });
    for (auto& thread : threads)
        thread.join();

    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 801u);
    // The back-reference demands 99 repeats of the first letter, so a fragment of another thread's
    // line inside the run breaks the match.
    const std::regex shape(R"(^DEBUG \[[^\]]+\]\(LoggerTest\.cpp:\d+\) thread (\d) line \d+ ([a-d])\2{99}$)");
    for (size_t i = 1; i < written.size(); ++i)
        ASSERT_TRUE(std::regex_match(written[i], shape)) << written[i];
}

TEST_F(LoggerTest, UnopenableFileDropsLinesAndRetriesLater)
{
    // A regular file named "logs" stands where the log's directory has to be, so the log cannot be
    // opened.
    sandbox.writeFile("logs", "a file where the directory should be");
    logger->enableFileOutput();
    LOG_ERROR(L"lost");
    EXPECT_FALSE(fs::exists(logFile));

    fs::remove(sandbox / "logs");
    LOG_ERROR(L"kept");
    const std::vector<std::string> written = lines();
    // A single line means that "lost" was dropped rather than buffered, and that the later
    // successful opening wrote no banner.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(written[0].find(") kept"), std::string::npos);
}

// The log's name is one of the program's own: a link standing there is
// replaced by the log itself, never written through.
TEST_F(LoggerTest, ALinkAtTheLogsNameIsReplacedNotFollowed)
{
    const fs::path victim = sandbox.writeFile("elsewhere/victim.txt", "untouched");
    fs::create_directories(logFile.parent_path());
    fs::create_symlink(victim, logFile);
    logger->enableFileOutput();
    LOG_ERROR(L"written");
    EXPECT_EQ(Vantor::test::readFile(victim), "untouched");
    // symlink_status looks at the name itself; a plain status would follow a link and report on
    // its target.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(logFile)));
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[1].find(") written"), std::string::npos);
}

} // namespace
