/*
 * Runs ArchiveFetcher against scripted server answers and checks what it requests, what it leaves
 * on disk and what it tells its listener. An archive is stored in the sandbox's temp directory
 * under the last segment of its URL, next to a side file holding its CRC, and those two files
 * decide whether a fetch resumes. ScriptedDownloads keeps the URL and start offset of each
 * request, while RecordingFetchListener keeps attempts, byte counts, fractions and errors. The two
 * table tests empty the temp directory and build a new script and listener for each case, so
 * requests and errors do not carry over; the other tests use the fixture's own.
 */
#include "update/ArchiveFetcher.h"

#include "core/AbstractUpdateError.h"
#include "core/config/VantorConfiguration.h"
#include "support/CrcForgery.h"
#include "support/LogCapture.h"
#include "support/ScriptedDownloads.h"
#include "support/TestSandbox.h"
#include "system/Sha256.h"
#include "update/PatchDefinition.h"
#include "update/UpdateAuthentication.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <gmock/gmock.h>
#include <zlib.h>

#include <map>
#include <optional>

namespace fs = boost::filesystem;
using namespace Vantor;
using test::ScriptedAnswer;
using test::ScriptedRequest;

namespace {

// Starts from zlib's initial value 0 and takes the bytes in one call, so their number must fit
// zlib's uInt.
uint32_t crcOf(const std::string& bytes)
{
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The cuts at 500, 700, 1000, 1200 and 2000 and the changed bytes at 10 and 1500 lie inside these
// 3000 bytes; a shorter archive would break those cases.
const std::string kArchive = test::randomBytes(3000, 11);
// Both URLs end in the same file name, so a transfer broken at one mirror can continue from the
// other in the same local file.
const std::wstring kFirst = L"http://mirror-a/patches/base_1.1.zip";
const std::wstring kSecond = L"http://mirror-b/patches/base_1.1.zip";

// What the fetcher told its listener, in order.
class RecordingFetchListener : public ArchiveFetcher::Listener {
public:
    void fetchAttemptStarted() override { ++attempts; }
    void archiveBytesChanged(uint64_t bytes) override { lastBytes = bytes; }
    void fetchProgressed(float fraction, const std::optional<ArchiveFetcher::TransferSpeed>&) override
    {
        fractions.push_back(fraction);
    }
    // Keeps a share of the error, because the fetcher is a temporary that is gone when the tests
    // inspect what it reported.
    void fetchFailed(std::shared_ptr<AbstractUpdateError> error) override { errors.push_back(std::move(error)); }

    int attempts = 0;
    uint64_t lastBytes = 0;
    std::vector<float> fractions;
    std::vector<std::shared_ptr<AbstractUpdateError>> errors;
};

class ArchiveFetcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fetcher finds its target directory through this shared configuration, so the value
        // must be set before fetch runs and must agree with local().
        VantorConfiguration::getInstance()->setProperty(L"VANTOR_TEMP_DIR", (sandbox / "temp").wstring());
    }
    void TearDown() override { test::resetFoundationSingletons(); }

    // Describes kArchive with its true CRC and size. sha256 is left alone, as only the signed test
    // fills it in; no test here compares uncompressedSize or entries.
    PatchArchive archive(std::vector<std::wstring> locations) const
    {
        PatchArchive result;
        result.crc = crcOf(kArchive);
        result.size = static_cast<uint32_t>(kArchive.size());
        result.uncompressedSize = 6000;
        result.entries = 1;
        result.paths = std::move(locations);
        return result;
    }
    fs::path local() const { return sandbox / "temp" / "base_1.1.zip"; }
    fs::path sideFile() const { return ArchiveFetcher::crcSideFilePath(local()); }

    // Must stay ahead of log, whose initializer uses its path. Members are destroyed in reverse
    // order, so the log capture also goes before the sandbox does.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    test::ScriptedDownloads downloads;
    RecordingFetchListener listener;
};

ScriptedAnswer whole() { return ScriptedAnswer{kArchive}; }
// One byte changed by XOR keeps the length at 3000 but alters the CRC, so only the CRC check can
// tell this answer from the whole archive.
ScriptedAnswer damaged()
{
    std::string bytes = kArchive;
    bytes[1500] ^= 0x5A;
    return ScriptedAnswer{bytes};
}

// None means a returned path and no error, Download a DownloadUpdateError, and BadCrc an
// ActionBadCRCError.
enum class Failure { None, Download, BadCrc };

// The resume and CRC policy, location by location: what is asked of the
// server, what the fetch ends with, and what the player is told.
TEST_F(ArchiveFetcherTest, ResumesOnlyWhatTheSideFileVouchesForAndChecksEveryFile)
{
    const std::string partial = kArchive.substr(0, 1200);
    std::string wrongPartial = partial;
    // The side file in this case is right, so the fetcher asks for the rest from 1200. Byte 10
    // then makes the CRC over all 3000 bytes fail, and the file is asked for again from 0.
    wrongPartial[10] ^= 0x01;
    const struct Case {
        const char* name;
        std::optional<std::string> present; // bytes already at the archive's name
        std::optional<uint32_t> sideCrc;    // what its side file says
        std::vector<std::wstring> locations;
        // A URL without an entry acts as a missing file, which is how the case with two failing
        // locations is made.
        std::map<std::wstring, std::vector<ScriptedAnswer>> answers;
        // URL and start offset of each request, in order. It stays empty when the server must not
        // be asked at all, as for a file that is already whole.
        std::vector<ScriptedRequest> expected;
        Failure failure;
        // Compared only for Failure::Download; empty when there was no location to name.
        std::wstring failedUrl;
    } cases[] = {
        {"nothing there: fetched whole", std::nullopt, std::nullopt, {kFirst}, {{kFirst, {whole()}}},
         {{kFirst, 0}}, Failure::None, {}},
        {"a partial file of this archive is resumed", partial, crcOf(kArchive), {kFirst}, {{kFirst, {whole()}}},
         {{kFirst, 1200}}, Failure::None, {}},
        {"a partial file of another archive starts afresh", partial, 0x1234u, {kFirst}, {{kFirst, {whole()}}},
         {{kFirst, 0}}, Failure::None, {}},
        {"a partial file without side file starts afresh", partial, std::nullopt, {kFirst}, {{kFirst, {whole()}}},
         {{kFirst, 0}}, Failure::None, {}},
        {"a file larger than the archive starts afresh", kArchive + "tail", crcOf(kArchive), {kFirst},
         {{kFirst, {whole()}}}, {{kFirst, 0}}, Failure::None, {}},
        {"a whole file is only checked", kArchive, crcOf(kArchive), {kFirst}, {}, {}, Failure::None, {}},
        {"a wrong resumed file is deleted and fetched once more", wrongPartial, crcOf(kArchive), {kFirst},
         {{kFirst, {whole()}}}, {{kFirst, 1200}, {kFirst, 0}}, Failure::None, {}},
        {"a wrong fresh file moves on to the next location", std::nullopt, std::nullopt, {kFirst, kSecond},
         {{kFirst, {damaged()}}, {kSecond, {whole()}}}, {{kFirst, 0}, {kSecond, 0}}, Failure::None, {}},
        {"a wrong fresh file at the last location is a CRC error", std::nullopt, std::nullopt, {kFirst},
         {{kFirst, {damaged()}}}, {{kFirst, 0}}, Failure::BadCrc, {}},
        {"a missing file moves on, and the last location's failure is told", std::nullopt, std::nullopt,
         {kFirst, kSecond}, {}, {{kFirst, 0}, {kSecond, 0}}, Failure::Download, kSecond},
        {"a broken transfer is resumed from the next location", std::nullopt, std::nullopt, {kFirst, kSecond},
         {{kFirst, {ScriptedAnswer{kArchive, 200, 18, 700}}}, {kSecond, {whole()}}},
         {{kFirst, 0}, {kSecond, 700}}, Failure::None, {}},
        {"a location naming no file is refused unasked", std::nullopt, std::nullopt,
         {L"http://mirror-a/patches/", L"http://mirror-a/patches/..?x=1", kSecond}, {{kSecond, {whole()}}},
         {{kSecond, 0}}, Failure::None, {}},
        {"no location at all", std::nullopt, std::nullopt, {}, {}, {}, Failure::Download, {}},
    };
    // The broken transfer shows how locations share a file: the first mirror delivers 700 bytes
    // and fails, so the second is asked from 700, not from 0. A damaged file fetched from 0 gets
    // no second try at the same location; the next one is asked, or the CRC error is told if there
    // is none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers of the previous case would change the resume decision. Cases with nothing
        // present start without the directory itself.
        fs::remove_all(sandbox / "temp");
        if (c.present)
            sandbox.writeFile("temp/base_1.1.zip", *c.present);
        // Written independently of the archive, so that a partial file can have a matching side
        // file, one for another CRC (0x1234), or none.
        if (c.sideCrc)
            sandbox.writeFile("temp/base_1.1.zip.crc", CheckSumToolkit::crcToString(*c.sideCrc, -1));
        test::ScriptedDownloads script;
        for (const auto& [url, answers] : c.answers)
            script.answerInTurn(url, answers);
        RecordingFetchListener heard;

        const std::optional<fs::path> fetched = ArchiveFetcher(script, heard).fetch(archive(c.locations));

        EXPECT_EQ(script.requests(), c.expected);
        if (c.failure == Failure::None) {
            // An ASSERT returns from the test function, so a failure here also skips the remaining
            // cases; it guards the dereference below.
            ASSERT_TRUE(fetched.has_value());
            EXPECT_EQ(*fetched, local());
            EXPECT_EQ(test::readFile(local()), kArchive);
            // After a success the side file must hold this archive's CRC, even where it was absent
            // or named another CRC before.
            EXPECT_EQ(test::readFile(sideFile()), CheckSumToolkit::crcToString(crcOf(kArchive), -1));
            EXPECT_TRUE(heard.errors.empty());
            continue;
        }
        EXPECT_FALSE(fetched.has_value());
        ASSERT_EQ(heard.errors.size(), 1u) << "the player hears of the archive once";
        if (c.failure == Failure::BadCrc) {
            const auto* error = dynamic_cast<const ActionBadCRCError*>(heard.errors[0].get());
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->expectedCrc, crcOf(kArchive));
        } else {
            // With two failing locations the URL must be the second one's, since the first failure
            // only makes the fetcher move on.
            const auto* error = dynamic_cast<const DownloadUpdateError*>(heard.errors[0].get());
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->url, c.failedUrl);
        }
    }
}

// Progress runs from the transfer into the check, and a resumed file counts
// the bytes it already had.
TEST_F(ArchiveFetcherTest, ProgressCoversTheTransferThenTheCheck)
{
    // The right side file is what makes these 1000 bytes count; without it the fetch would start
    // from 0 and the figures below would differ.
    sandbox.writeFile("temp/base_1.1.zip", kArchive.substr(0, 1000));
    sandbox.writeFile("temp/base_1.1.zip.crc", CheckSumToolkit::crcToString(crcOf(kArchive), -1));
    downloads.serve(kFirst, kArchive);
    ASSERT_TRUE(ArchiveFetcher(downloads, listener).fetch(archive({kFirst})).has_value());
    EXPECT_EQ(listener.attempts, 1);
    // 1000 bytes already there plus 2000 transferred give the full 3000.
    EXPECT_EQ(listener.lastBytes, kArchive.size());
    // At least one fraction must come from the transfer and one from the check. A transferred byte
    // weighs twice a checked one: 2 * 2000 / (2 * 2000 + 3000) = 4/7.
    ASSERT_GE(listener.fractions.size(), 2u);
    // 2000 bytes transferred against 3000 checked: the transfer fills 4/7.
    EXPECT_FLOAT_EQ(listener.fractions.front(), 4.0f / 7.0f);
    EXPECT_FLOAT_EQ(listener.fractions.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(listener.fractions.begin(), listener.fractions.end()));
}

// A stop during the transfer ends the fetch: told once, no other location.
TEST_F(ArchiveFetcherTest, AnInterruptedTransferIsToldAndEndsTheFetch)
{
    // The last argument makes the transfer end in a thread interruption after 500 bytes.
    downloads.answer(kFirst, ScriptedAnswer{kArchive, 200, 0, 500, true});
    downloads.serve(kSecond, kArchive);
    // The interruption must reach the caller instead of being handled like a failed location, or
    // the second mirror, which has the whole archive, would be asked.
    EXPECT_THROW(ArchiveFetcher(downloads, listener).fetch(archive({kFirst, kSecond})), boost::thread_interrupted);
    EXPECT_EQ(downloads.requestedUrls(), std::vector<std::wstring>{kFirst});
    ASSERT_EQ(listener.errors.size(), 1u);
    EXPECT_NE(dynamic_cast<const DownloadUpdateError*>(listener.errors[0].get()), nullptr);
}

// A link left at the archive's name is removed, never resumed through.
TEST_F(ArchiveFetcherTest, ALinkAtTheArchiveNameIsNeverWrittenThrough)
{
    // The link target is a valid start of the archive and the side file below matches it, so the
    // link itself is the only reason not to resume at 1000.
    const fs::path outside = sandbox.writeFile("outside.bin", kArchive.substr(0, 1000));
    sandbox.writeFile("temp/base_1.1.zip.crc", CheckSumToolkit::crcToString(crcOf(kArchive), -1));
    // Comes after the side file is written, because the link needs its directory to exist.
    fs::create_symlink(outside, local());
    downloads.serve(kFirst, kArchive);
    ASSERT_TRUE(ArchiveFetcher(downloads, listener).fetch(archive({kFirst})).has_value());
    EXPECT_EQ(downloads.requests(), (std::vector<ScriptedRequest>{{kFirst, 0}}));
    EXPECT_FALSE(fs::is_symlink(local()));
    // The target keeps its 1000 bytes: removing the link must not touch the file behind it, nor
    // may the download be written into it.
    EXPECT_EQ(test::readFile(outside), kArchive.substr(0, 1000));
}

// Where updates must be signed, an archive is taken only when its bytes
// have the SHA-256 the signed definitions give: a forged archive with the
// right CRC and size moves on to the next location, and at the last one the
// player is told; a resumed file that does not match is fetched afresh once.
TEST_F(ArchiveFetcherTest, WhereUpdatesAreSignedOnlyTheVouchedForBytesAreTaken)
{
    UpdateAuthentication::requireForTesting(true);
    std::string bytes = kArchive;
    bytes[1500] ^= 0x5A;
    // Byte 1500 is changed first and the CRC is then brought back to the real archive's, so that
    // CRC and size both match and only the SHA-256 differs.
    const std::string forged = test::withCrc(bytes, crcOf(kArchive));
    // Guards the premise: with another CRC the forged bytes would be refused by the CRC check and
    // the SHA-256 check would go untested.
    ASSERT_EQ(crcOf(forged), crcOf(kArchive));
    const std::string digest = Sha256::ofText(kArchive);
    // The resumed case needs both of its answers in turn. 2000 forged bytes are completed from the
    // forged answer, the CRC matches but the digest does not, and the fetch from 0 then gets the
    // real archive.
    const struct Case {
        const char* name;
        std::string vouched;                // the definitions' sha256 attribute
        std::optional<std::string> present; // a partial file being resumed
        std::map<std::wstring, std::vector<ScriptedAnswer>> answers;
        std::vector<std::wstring> locations;
        bool fetched;
    } cases[] = {
        {"the vouched-for bytes", digest, std::nullopt, {{kFirst, {whole()}}}, {kFirst}, true},
        {"upper-case digits", boost::algorithm::to_upper_copy(digest), std::nullopt, {{kFirst, {whole()}}}, {kFirst},
         true},
        {"a forged archive at the only location", digest, std::nullopt, {{kFirst, {ScriptedAnswer{forged}}}}, {kFirst},
         false},
        {"a forged archive, then the real one elsewhere", digest, std::nullopt,
         {{kFirst, {ScriptedAnswer{forged}}}, {kSecond, {whole()}}}, {kFirst, kSecond}, true},
        {"a forged resumed file is fetched afresh", digest, forged.substr(0, 2000),
         {{kFirst, {ScriptedAnswer{forged}, ScriptedAnswer{kArchive}}}}, {kFirst}, true},
        {"definitions that vouch for nothing", "", std::nullopt, {{kFirst, {whole()}}}, {kFirst}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sandbox / "temp");
        if (c.present) {
            sandbox.writeFile("temp/base_1.1.zip", *c.present);
            // The forged start carries the real archive's CRC in its side file, so it is accepted
            // for resuming and only the digest can expose it.
            sandbox.writeFile("temp/base_1.1.zip.crc", CheckSumToolkit::crcToString(crcOf(kArchive), -1));
        }
        test::ScriptedDownloads script;
        for (const auto& [url, answers] : c.answers)
            script.answerInTurn(url, answers);
        RecordingFetchListener heard;
        PatchArchive vouched = archive(c.locations);
        vouched.sha256 = c.vouched;

        const std::optional<fs::path> fetched = ArchiveFetcher(script, heard).fetch(vouched);

        EXPECT_EQ(fetched.has_value(), c.fetched);
        if (c.fetched) {
            EXPECT_EQ(test::readFile(local()), kArchive);
            continue;
        }
        EXPECT_FALSE(fs::exists(local())) << "refused bytes stay on the disk";
        ASSERT_EQ(heard.errors.size(), 1u);
        // The error type must differ from a CRC failure, since the CRC of the forged archive is
        // right.
        EXPECT_NE(dynamic_cast<const ArchiveNotAuthenticError*>(heard.errors[0].get()), nullptr);
        EXPECT_THAT(log.messages("ERROR"), ::testing::Contains(::testing::HasSubstr("is not the archive the signed definitions name")));
    }
    // The requirement is set on the class and not on a fixture object, so it is lifted again for
    // the tests that follow.
    UpdateAuthentication::requireForTesting(false);
}

} // namespace
