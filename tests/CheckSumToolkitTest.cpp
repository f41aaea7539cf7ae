/*
 * Checks the CRC-32 of files against published values and against Boost, and pins down what a
 * caller sees besides the number: progress notifications, log lines, standard error and
 * interruption. Each test writes its input into a sandbox directory, runs the toolkit on it and
 * then looks at the recorded notifications and the captured log. Failures are reported as a
 * checksum of 0, so the tests tell them from a real result by those side channels.
 */
#include "CheckSumToolkit.h"

#include "support/LogCapture.h"
#include "support/ProgressGate.h"
#include "support/TestSandbox.h"

#include <boost/crc.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor {
namespace {

using test::randomBytes;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Progress = std::pair<uint32_t, uint32_t>;


// A reference computed by other code: Boost's crc_32_type has the same parameters as the zip
// checksum, so the two must agree on any content.
uint32_t boostCrc(const std::string& bytes)
{
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

// Keeps the notifications in the order they arrive, so a test can compare the whole sequence once
// the computation has returned.
class RecordingListener : public CheckSumListener {
public:
    void onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes) override { calls.emplace_back(bytesDone, totalBytes); }
    std::vector<Progress> calls;
};

class CheckSumToolkitTest : public ::testing::Test {
protected:
    // What was logged after the logger's own opening line.
    std::vector<std::string> loggedLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : log.lines())
            if (line.find("(Logger.cpp:") == std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // Must stay ahead of log, whose path is built from it: members are initialised in declaration
    // order and destroyed in reverse, so the log is also gone before the sandbox.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
};

TEST_F(CheckSumToolkitTest, GivesTheZipCrcOfKnownTexts)
{
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& [text, crc] : cases) {
        const fs::path file = sandbox.writeFile("known.txt", text);
        EXPECT_EQ(CheckSumToolkit::computeFileCrc(file, nullptr), crc) << text;
        EXPECT_TRUE(CheckSumToolkit::checkFileCrc(file, crc, nullptr)) << text;
        // Flipping the lowest bit gives the closest wrong value there is, which a comparison of
        // all 32 bits still has to refuse.
        EXPECT_FALSE(CheckSumToolkit::checkFileCrc(file, crc ^ 1u, nullptr)) << text;
    }
}

// Sizes around the 4096-byte block and the larger reads it is taken from.
TEST_F(CheckSumToolkitTest, AgreesWithBoostCrcOnRandomDataAcrossBlockAndReadBoundaries)
{
    // 256 * 1024 bytes are exactly 64 blocks; one byte less leaves the last block short, one byte
    // more leaves a block of a single byte.
    const size_t sizes[] = {1, 4095, 4096, 4097, 3 * 4096 + 17, 256 * 1024 - 1, 256 * 1024, 256 * 1024 + 1,
                            (1 << 20) + 12345};
    uint32_t seed = 1;
    for (const size_t size : sizes) {
        const std::string content = randomBytes(size, seed++);
        const fs::path file = sandbox.writeFile("random.bin", content);
        RecordingListener listener;
        EXPECT_EQ(CheckSumToolkit::computeFileCrc(file, nullptr), boostCrc(content)) << size;
        // Run again with a listener because the progress bookkeeping sits in the same loop as the
        // checksum and must not change it.
        EXPECT_EQ(CheckSumToolkit::computeFileCrc(file, &listener), boostCrc(content)) << size << " with a listener";
    }
    EXPECT_THAT(loggedLines(), IsEmpty());
}

TEST_F(CheckSumToolkitTest, EmptyFileHasCrcZeroAndNoProgress)
{
    RecordingListener listener;
    // Zero is the true CRC of no bytes and also the result for a file that cannot be read. The
    // value alone does not separate the two cases; here the empty log does.
    EXPECT_EQ(CheckSumToolkit::computeFileCrc(sandbox.writeFile("empty.bin", ""), &listener), 0u);
    EXPECT_THAT(listener.calls, IsEmpty());
    EXPECT_THAT(loggedLines(), IsEmpty());
}

TEST_F(CheckSumToolkitTest, MissingFileGivesZeroAndTheCLibraryLineOnStandardErrorOnly)
{
    for (const bool withListener : {false, true}) {
        RecordingListener listener;
        ::testing::internal::CaptureStderr();
        const uint32_t crc = CheckSumToolkit::computeFileCrc(sandbox / "missing.bin", withListener ? &listener : nullptr);
        const std::string standardError = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(crc, 0u);
        // The words after the colon are the C library's own text for a missing file, so this
        // expectation depends on the platform's wording and locale.
        EXPECT_EQ(standardError, "error with this file: No such file or directory\n");
        EXPECT_THAT(listener.calls, IsEmpty());
    }
    EXPECT_THAT(loggedLines(), IsEmpty());
    EXPECT_FALSE(CheckSumToolkit::checkFileCrc(sandbox / "missing.bin", 0x352441C2u, nullptr));
}

// A directory opens on POSIX but cannot be read: the read error path.
TEST_F(CheckSumToolkitTest, ReadErrorGivesZeroAndIsLogged)
{
    fs::create_directory(sandbox / "directory");
    EXPECT_EQ(CheckSumToolkit::computeFileCrc(sandbox / "directory", nullptr), 0u);
    EXPECT_THAT(log.messages("ERROR"), ElementsAre("Error while reading data in " + (sandbox / "directory").string()));
}

// The step is size / 400 but at least 1024, and a notification needs more
// than a step since the previous one, checked after each 4096-byte block.
TEST_F(CheckSumToolkitTest, SmallFilesAreReportedAtMostOncePerBlock)
{
    // With these sizes the step is 1024. At 1024 bytes the distance equals the step and is not
    // enough; at 1025 it is. For 4097 the first block is reported, but the one byte left is too
    // little, so a listener cannot count on a last call with done equal to total. For 5121 the
    // remaining 1025 bytes are enough.
    const struct {
        size_t size;
        std::vector<Progress> expected;
    } cases[] = {
        {1024, {}},
        {1025, {{1025, 1025}}},
        {2000, {{2000, 2000}}},
        {4097, {{4096, 4097}}},
        {5121, {{4096, 5121}, {5121, 5121}}},
        {3 * 4096, {{4096, 12288}, {8192, 12288}, {12288, 12288}}},
    };
    for (const auto& [size, expected] : cases) {
        RecordingListener listener;
        CheckSumToolkit::computeFileCrc(sandbox.writeFile("small.bin", std::string(size, 'x')), &listener);
        EXPECT_THAT(listener.calls, ElementsAreArray(expected)) << size;
    }
}

TEST_F(CheckSumToolkitTest, LargeFileIsReportedAboutFourHundredTimes)
{
    // The step is 10000000 / 400 = 25000. Six blocks make 24576 bytes, which is too few, so a
    // notification comes every seven blocks, or 28672 bytes: 348 in all. The last is at 9977856,
    // and the 22144 bytes after it stay unreported. That is why every reported position can be a
    // multiple of 4096 although the size is not.
    const uint32_t size = 10 * 1000 * 1000;
    RecordingListener listener;
    const std::string content = randomBytes(size, 7);
    EXPECT_EQ(CheckSumToolkit::computeFileCrc(sandbox.writeFile("large.bin", content), &listener), boostCrc(content));

    EXPECT_GE(listener.calls.size(), 340u);
    EXPECT_LE(listener.calls.size(), 400u);
    uint32_t previous = 0;
    for (const auto& [done, total] : listener.calls) {
        EXPECT_EQ(total, size);
        EXPECT_GT(done, previous);
        EXPECT_LE(done, size);
        EXPECT_EQ(done % 4096, 0u) << "notified inside a block";
        previous = done;
    }
}

// Holds the computing thread in its first notification until released.
class GateListener : public CheckSumListener {
public:
    void onChecksumProgress(uint32_t, uint32_t) override { gate.arrive(); }
    test::ProgressGate gate;
};

TEST_F(CheckSumToolkitTest, InterruptionStopsARunningComputationAtTheNextBlock)
{
    const fs::path file = sandbox.writeFile("interrupted.bin", randomBytes(2 * 1024 * 1024, 3));
    GateListener listener;
    // For 2097152 bytes the step is 5242, so the first notification comes after two blocks, at
    // 8192 bytes, with nearly the whole file still to read. A call count of one shows that the
    // computation ended before it could report again.
    const auto outcome = listener.gate.interruptAtFirstReport([&] { CheckSumToolkit::computeFileCrc(file, &listener); });
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(listener.gate.calls(), 1);
}

TEST_F(CheckSumToolkitTest, CrcToStringPadsToTheWidth)
{
    // A width of -1 asks for no padding, yet zero still gives one digit. Widths above eight are
    // padded as well, and the digits are upper case.
    const struct {
        uint32_t value;
        int width;
        std::string expected;
    } cases[] = {
        {26, 8, "0000001A"}, {26, -1, "1A"},  {0, 8, "00000000"},        {0, -1, "0"},
        {0xDEADBEEF, 8, "DEADBEEF"}, {0xABCDEF, 10, "0000ABCDEF"}, {0x352441C2, -1, "352441C2"},
    };
    for (const auto& [value, width, expected] : cases)
        EXPECT_EQ(CheckSumToolkit::crcToString(value, width), expected) << value << " width " << width;
    EXPECT_THAT(loggedLines(), IsEmpty());
}

TEST_F(CheckSumToolkitTest, CrcToStringLogsATextLongerThanTheWidthAndKeepsIt)
{
    // A width that is too small is an error in the log, not a reason to cut: dropping digits would
    // yield a different checksum.
    EXPECT_EQ(CheckSumToolkit::crcToString(0x12345678, 4), "12345678");
    EXPECT_THAT(log.messages("ERROR"), ElementsAre("CRC 12345678 de taille 8, 4 expecte"));
}

} // namespace
} // namespace Vantor
