/*
 * Tests a patch action end to end, with real deltas made by the xdelta3 command line tool. The
 * fixture lays out an installation and a working directory in a sandbox, writes the old content,
 * encodes the delta to the new one and loads the action from a small XML element. Each test then
 * disturbs that state, for instance by removing or swapping a file or planting a leftover, before
 * it runs the action. The outcome is judged by the installed bytes, the exception type, the exact
 * log text and the progress reports. The decoder is also called directly in two tests.
 */
#include "patch/actions/ManifestPatchAction.h"

#include "CheckSumToolkit.h"
#include "core/TextConversion.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestActionListener.h"
#include "patch/VcdiffDecoder.h"
#include "support/LogCapture.h"
#include "support/ProgressGate.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor {
namespace {

using test::randomBytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kXdelta = "/usr/bin/xdelta3";

// The commands below go through a shell, so the quotes keep a path with blanks as one word. The
// path itself must not contain a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs Debian's encoder; the options choose the secondary compression.
void makeDelta(const fs::path& oldFile, const fs::path& newFile, const fs::path& delta,
               const std::string& options = "")
{
    // -f lets the encoder overwrite an existing delta, which happens whenever a test calls prepare
    // more than once; -s names the old file as the copy source.
    const std::string command = std::string(kXdelta) + " -e -f -q " + options + " -s " + quoted(oldFile) + " "
        + quoted(newFile) + " " + quoted(delta);
    // A fatal assertion leaves only this function, so the caller goes on after a failed encoding.
    // It also requires the function to return void.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// What xdelta3 says about the delta's first window, to be sure each case
// really exercises the format it is named after.
std::string deltaHeader(const fs::path& delta)
{
    const std::string command = std::string(kXdelta) + " printhdr " + quoted(delta);
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        // A line longer than 511 characters arrives in several pieces; appending them restores it
        // unchanged.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    return text;
}

// The checksum function works on files, so the bytes pass through a sandbox of their own, which
// leaves the fixture's directories untouched.
uint32_t crcOf(const std::string& bytes)
{
    test::TestSandbox scratch;
    return CheckSumToolkit::computeFileCrc(scratch.writeFile("bytes", bytes), nullptr);
}

// Text from a small alphabet: the secondary compressors find something to
// shrink in the delta's added data, which random bytes would not give them.
std::string lowEntropyText(size_t size, uint32_t seed)
{
    // A fixed seed gives the same text on every run. The remainder by 8 yields the letters a to h,
    // so each byte carries about three bits of information.
    std::mt19937 random(seed);
    std::string text(size, 'a');
    for (char& c : text)
        c = static_cast<char>('a' + random() % 8);
    return text;
}

// Old and new contents where the new one copies old ranges out of order
// (early and late blocks of the old file) around added text.
struct Revision {
    std::string oldBytes;
    std::string newBytes;
};

Revision grownRevision(size_t oldSize)
{
    const std::string old = randomBytes(oldSize, 11);
    // The result is larger than the old file at any size used: the copied parts add up to slightly
    // more than the old size, and 45000 bytes of text come on top. For 327680 old bytes it is
    // 109226 + 40000 + 163840 + 65536 + 5000 = 383602.
    std::string grown = old.substr(0, oldSize / 3) + lowEntropyText(40000, 1) + old.substr(oldSize / 2)
        + old.substr(oldSize / 10, oldSize / 5) + lowEntropyText(5000, 2);
    // Changes one byte in the middle of the first copied third, so that this range is no longer an
    // exact copy. XOR with a nonzero value cannot leave the byte as it was.
    grown[oldSize / 6] ^= 0x5A;
    return {old, grown};
}

Revision shrunkRevision(size_t oldSize)
{
    const std::string old = randomBytes(oldSize, 12);
    // Half of the old bytes plus 20000 of text, which is smaller than the old file only above
    // 40000 bytes. For 327680 old bytes it is 81920 + 20000 + 81920 = 183840; a caller with a
    // small old size would get a growing file instead.
    std::string shrunk = old.substr(oldSize * 3 / 4) + lowEntropyText(20000, 3) + old.substr(oldSize / 8, oldSize / 4);
    // Index 100 lies in the copied last quarter, so here too a long match is broken by one byte.
    shrunk[100] ^= 0x33;
    return {old, shrunk};
}

// Keeps the two arguments of each report in parallel vectors: equal indexes belong to the same
// call. The tests read the vectors directly, which is fine once execute has returned and no more
// reports arrive.
class RecordingListener : public ManifestActionListener {
public:
    void onActionProgress(float doneInAction, float actionWeight) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done.push_back(doneInAction);
        weights.push_back(actionWeight);
    }
    std::vector<float> reports()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return done;
    }
    std::vector<float> done;
    std::vector<float> weights;

private:
    std::mutex mutex_;
};

// GoogleTest builds a new fixture for each test, so directories and captured log start empty every
// time. Within one test the log keeps growing, which matters to tests that loop over cases.
class ManifestPatchActionTest : public ::testing::Test {
protected:
    ManifestPatchActionTest()
    {
        fs::create_directories(installation);
        fs::create_directories(working);
    }

    // A patch of installed file "data/game.bin" with delta "game.vcdiff",
    // read from its manifest element while the installation is the current
    // directory, as the program loads manifests.
    std::shared_ptr<ManifestPatchAction> loadAction(const std::string& attributes)
    {
        // Loading looks up the size of the installed file under its relative name to set the
        // weight. From another directory the file would not be found and the weight would be 1.
        const test::ScopedCurrentDirectory inInstallation(installation);
        tinyxml2::XMLDocument document;
        const std::string xml = "<file action=\"patch\" " + attributes + "/>";
        // A fatal assertion cannot be used in a function that returns a value, hence the non-fatal
        // one.
        EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
        // The cast passes a null pointer through, so a refused element reaches the test as null.
        return std::dynamic_pointer_cast<ManifestPatchAction>(ManifestPatchAction::create(*document.RootElement()));
    }

    std::shared_ptr<ManifestPatchAction> actionFor(const std::string& newBytes, const std::string& nameTo = kTarget)
    {
        // Eight hexadecimal digits and the terminator fit with room to spare. The attribute is
        // written without a 0x prefix, the form the loader reads as hexadecimal.
        char crc[16];
        std::snprintf(crc, sizeof crc, "%x", crcOf(newBytes));
        return loadAction("nameFrom=\"game.vcdiff\" nameTo=\"" + nameTo + "\" crc=\"" + crc + "\"");
    }

    // Installs the old content, puts the delta to the new one in the
    // working directory and loads the action.
    std::shared_ptr<ManifestPatchAction> prepare(const Revision& revision, const std::string& options = "")
    {
        // The order matters: the old content must be in place before the encoder reads it as its
        // source, and before loading, which takes the weight from it.
        const fs::path scratchNew = sandbox.writeFile("new.bin", revision.newBytes);
        sandbox.writeFile(fs::path("installation") / kTarget, revision.oldBytes);
        makeDelta(target(), scratchNew, delta(), options);
        return actionFor(revision.newBytes);
    }

    // The listener may be null, which is how the tests that do not look at progress run the
    // action.
    InstallationContext context(ManifestActionListener* listener = nullptr) const
    {
        return InstallationContext{installation.wstring(), working.wstring(), listener};
    }

    fs::path target() const { return installation / kTarget; }
    fs::path delta() const { return working / "game.vcdiff"; }
    // The name under which the action itself writes its decoded output. Tests plant leftovers
    // here, so it has to stay equal to the name used by the action.
    fs::path temporary() const { return working / "tempFileDiff.patch"; }
    std::string installed() const { return test::readFile(target()); }

    static constexpr const char* kTarget = "data/game.bin";

    // Must stay the first member: the log and both directories are initialized from it in
    // declaration order, and it is destroyed after them.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path installation = sandbox / "installation";
    fs::path working = sandbox / "work";
};

// --- Formats ---------------------------------------------------------------

struct FormatCase {
    const char* name;
    const char* options;
    const char* headerMark; // a line of xdelta3's header print that names the format
};

// Without a secondary compressor there is no compressor name to look for, so that case is
// recognized by its window checksum. In the last case -A drops the application header and -n the
// checksum, which leaves the header indicator empty. The marks must match the tool's output to the
// blank.
const FormatCase kFormats[] = {
    {"default (lzma)", "", "lzma"},
    {"djw", "-S djw", "Static Huffman"},
    {"fgk", "-S fgk", "FGK Adaptive Huffman"},
    {"no secondary", "-S none", "VCD_ADLER32"},
    {"plain RFC 3284", "-A -n -S none", "header indicator:      none"},
};

// 320 KiB of old file: twenty 16 KiB source blocks, read out of order.
TEST_F(ManifestPatchActionTest, DecodesDeltasOfEveryEncoderSettingIntoLargerAndSmallerFiles)
{
    const std::vector<std::pair<const char*, Revision>> revisions = {
        {"grown", grownRevision(320 * 1024)},
        {"shrunk", shrunkRevision(320 * 1024)},
    };
    for (const FormatCase& format : kFormats) {
        for (const auto& [shape, revision] : revisions) {
            SCOPED_TRACE(std::string(format.name) + ", " + shape);
            // Every pass puts the old content back and replaces the delta, so the file patched by
            // the previous pass does not count as already done.
            const auto action = prepare(revision, format.options);
            ASSERT_NE(action, nullptr);
            ASSERT_THAT(deltaHeader(delta()), HasSubstr(format.headerMark));
            // Matches the last format only: in "-S none" a blank, not a hyphen, stands before the
            // n.
            if (std::string(format.options).find("-n") != std::string::npos) {
                ASSERT_THAT(deltaHeader(delta()), ::testing::Not(HasSubstr("VCD_ADLER32")));
            }

            EXPECT_EQ(action->execute(context()), 0);
            // Comparing inside EXPECT_TRUE keeps a failure from printing hundreds of kilobytes of
            // binary data.
            EXPECT_TRUE(installed() == revision.newBytes);
            EXPECT_FALSE(fs::exists(temporary()));
        }
    }
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
}

TEST_F(ManifestPatchActionTest, DecoderReportsARunningOutputCountEndingAtTheOutputSize)
{
    // The new file has 68266 + 40000 + 102400 + 40960 + 5000 = 256626 bytes, which makes 16
    // windows of 16384 bytes and so comfortably more than the ten reports asked for below.
    const Revision revision = grownRevision(200 * 1024);
    const fs::path oldFile = sandbox.writeFile("old.bin", revision.oldBytes);
    const fs::path newFile = sandbox.writeFile("new.bin", revision.newBytes);
    // Small encoder windows give one report per window.
    makeDelta(oldFile, newFile, sandbox / "delta", "-W 16384");
    std::vector<uint64_t> counts;
    // The lambda captures nothing; the vector reaches it through the untyped context pointer
    // handed to decode.
    const auto record = [](uint64_t written, void* context) {
        static_cast<std::vector<uint64_t>*>(context)->push_back(written);
    };

    ASSERT_EQ(VcdiffDecoder::decode(oldFile.string(), (sandbox / "delta").string(), (sandbox / "out").string(),
                                    record, &counts),
              0);

    EXPECT_TRUE(test::readFile(sandbox / "out") == revision.newBytes);
    ASSERT_GT(counts.size(), 10u);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), revision.newBytes.size());
}

TEST_F(ManifestPatchActionTest, DecoderFailsWithoutCreatingTheOutputWhenAnInputIsMissing)
{
    const fs::path oldFile = sandbox.writeFile("old.bin", "old");
    const fs::path newFile = sandbox.writeFile("new.bin", "new");
    // A valid delta is made first, so in each case the absent path is the only reason to fail.
    makeDelta(oldFile, newFile, sandbox / "delta");
    const std::vector<std::pair<fs::path, fs::path>> cases = {
        {sandbox / "absent", sandbox / "delta"},
        {oldFile, sandbox / "absent"},
    };
    for (const auto& [source, deltaFile] : cases) {
        EXPECT_NE(VcdiffDecoder::decode(source.string(), deltaFile.string(), (sandbox / "out").string(), nullptr,
                                        nullptr),
                  0);
        EXPECT_FALSE(fs::exists(sandbox / "out"));
    }
}

// --- Restartability and failures -----------------------------------------------

TEST_F(ManifestPatchActionTest, SecondRunFindsTheFileAlreadyPatchedWithoutNeedingTheDelta)
{
    const Revision revision = shrunkRevision(64 * 1024);
    const auto action = prepare(revision);
    ASSERT_EQ(action->execute(context()), 0);
    // With the delta gone, the second run can succeed only if it recognizes the installed file as
    // the result before it asks for the delta.
    fs::remove(delta());

    EXPECT_EQ(action->execute(context()), 0);

    EXPECT_TRUE(installed() == revision.newBytes);
    EXPECT_THAT(log.messages("WARN "),
                ElementsAre(">> file " + target().string() + " already patched (the last time)"));
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
}

TEST_F(ManifestPatchActionTest, APatchedProgramKeepsItsPermissions)
{
    const Revision revision = shrunkRevision(64 * 1024);
    const auto action = prepare(revision);
    // Mode 0750, set after prepare has written the old file. The patched content is a separate
    // file that takes the old one's place, so the mode survives only if it is carried over.
    fs::permissions(target(), fs::owner_all | fs::group_read | fs::group_exe);
    ASSERT_EQ(action->execute(context()), 0);
    EXPECT_TRUE(installed() == revision.newBytes);
    EXPECT_EQ(fs::status(target()).permissions() & fs::perms_mask, fs::owner_all | fs::group_read | fs::group_exe);
}

TEST_F(ManifestPatchActionTest, WrongSourceEndsInAnErrorAndLeavesTheInstalledFileAsItWas)
{
    struct Case {
        const char* name;
        const char* options;
        bool decoderNotices; // a window checksum lets the decoder see it
    };
    const Case cases[] = {{"with checksum", "", true}, {"without checksum", "-A -n -S none", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Revision revision = grownRevision(100 * 1024);
        // Called for the delta it leaves behind; the action it returns is dropped, and a new one
        // is loaded once the wrong source is in place.
        prepare(revision, c.options);
        // The same length as the real old file, so the size gives no hint that the source is
        // wrong.
        const std::string other = randomBytes(revision.oldBytes.size(), 99);
        sandbox.writeFile(fs::path("installation") / kTarget, other);
        const auto action = actionFor(revision.newBytes);

        if (c.decoderNotices) {
            EXPECT_THROW(action->execute(context()), ManifestActionRuntimeException);
            EXPECT_THAT(log.messages("ERROR"),
                        Contains(HasSubstr(">> probleme detecte l'application du diff sur " + target().string()
                                           + " (retour : ")));
        } else {
            // Without a window checksum the decoder runs to its end and produces wrong bytes, so
            // only the CRC of the result exposes them. The exception and the log then carry the
            // CRC of the installed file, not that of the decoded output.
            try {
                action->execute(context());
                ADD_FAILURE() << "no exception";
            } catch (const ManifestActionBadCRCException& error) {
                EXPECT_EQ(error.file, target().wstring());
                EXPECT_EQ(error.expectedCrc, crcOf(revision.newBytes));
                EXPECT_EQ(error.actualCrc, crcOf(other));
            }
            char crc[16];
            std::snprintf(crc, sizeof crc, "%x", crcOf(other));
            EXPECT_THAT(log.messages("ERROR"),
                        Contains(">> bad check CRC apres tentative d'application du patch sur " + target().string()
                                 + " - CRC d'origine " + crc));
        }
        EXPECT_TRUE(installed() == other);
    }
}

TEST_F(ManifestPatchActionTest, StaleTemporaryFileIsRemovedBeforeDecoding)
{
    // A link left at the temporary name: writing through it would change
    // a file outside the working directory.
    const fs::path elsewhere = sandbox.writeFile("elsewhere.bin", "not to be touched");
    const Revision revision = grownRevision(64 * 1024);
    const auto action = prepare(revision);
    fs::create_symlink(elsewhere, temporary());

    EXPECT_EQ(action->execute(context()), 0);

    EXPECT_TRUE(installed() == revision.newBytes);
    EXPECT_EQ(test::readFile(elsewhere), "not to be touched");
    // exists follows links and is false for a dangling one, so the link itself is asked for as
    // well.
    EXPECT_FALSE(fs::exists(temporary()) || fs::is_symlink(temporary()));
}

TEST_F(ManifestPatchActionTest, MissingTargetIsAMissingFile)
{
    const auto action = prepare(grownRevision(8 * 1024));
    fs::remove(target());
    try {
        action->execute(context());
        FAIL() << "no exception";
    } catch (const ManifestActionMissingFileException& error) {
        EXPECT_EQ(error.file, target().wstring());
    }
    EXPECT_THAT(log.messages("ERROR"), ElementsAre(">> file " + target().string() + " missing"));
}

TEST_F(ManifestPatchActionTest, AnAttemptStoppedBetweenRemovalAndRenameIsFinished)
{
    const Revision revision = grownRevision(32 * 1024);
    const auto action = prepare(revision);
    fs::remove(target());
    // The old file is gone, so the delta can no longer be applied; this leftover holds the only
    // copy of the result, and its CRC identifies it.
    sandbox.writeFile("work/tempFileDiff.patch", revision.newBytes);

    EXPECT_EQ(action->execute(context()), 0);
    EXPECT_TRUE(installed() == revision.newBytes);
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_THAT(log.messages("WARN "),
                ElementsAre(">> file " + target().string() + " missing, the patched file of the last attempt is installed"));

    // A leftover that is not the patched file does not stand in for it.
    fs::remove(target());
    // The old content does not have the CRC of the new one, so the same situation now ends as a
    // missing file.
    sandbox.writeFile("work/tempFileDiff.patch", revision.oldBytes);
    EXPECT_THROW(action->execute(context()), ManifestActionMissingFileException);
}

TEST_F(ManifestPatchActionTest, ADanglingLinkAtTheTemporaryNameIsRemovedBeforeDecoding)
{
    const Revision revision = grownRevision(16 * 1024);
    const auto action = prepare(revision);
    const fs::path elsewhere = sandbox / "created-elsewhere.bin";
    // An existence check that follows links does not see this one, yet opening it for writing
    // would create the file it points to. The last expectation looks for exactly that file.
    fs::create_symlink(elsewhere, temporary());

    EXPECT_EQ(action->execute(context()), 0);
    EXPECT_TRUE(installed() == revision.newBytes);
    EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(ManifestPatchActionTest, MissingDeltaIsACorruptedManifestAndNothingIsWritten)
{
    const Revision revision = grownRevision(8 * 1024);
    const auto action = prepare(revision);
    fs::remove(delta());

    EXPECT_THROW(action->execute(context()), ManifestActionManifestCorruptedException);

    EXPECT_THAT(log.messages("ERROR"), ElementsAre(">> patching file, diff " + delta().string() + " is missing"));
    EXPECT_TRUE(installed() == revision.oldBytes);
    EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(ManifestPatchActionTest, EmptyResultIsRefusedEvenThoughItsCrcOfZeroMatches)
{
    // The CRC of no bytes is 0, so the attribute reads crc="0" and an empty output would pass a
    // plain comparison. The installed file must survive all the same.
    const Revision revision{randomBytes(4096, 5), ""};
    const auto action = prepare(revision);
    ASSERT_EQ(action->crc(), 0u);

    try {
        action->execute(context());
        FAIL() << "no exception";
    } catch (const ManifestActionBadCRCException& error) {
        EXPECT_EQ(error.file, target().wstring());
        EXPECT_EQ(error.expectedCrc, 0u);
        EXPECT_EQ(error.actualCrc, crcOf(revision.oldBytes));
    }
    char crc[16];
    std::snprintf(crc, sizeof crc, "%x", crcOf(revision.oldBytes));
    EXPECT_THAT(log.messages("ERROR"), ElementsAre(">> previous file " + target().string()
                                                   + " is not the attempt one - CRC source " + crc));
    EXPECT_TRUE(installed() == revision.oldBytes);
}

TEST_F(ManifestPatchActionTest, NamesOutsideTheirRootAreRefusedBeforeAnythingIsTouched)
{
    sandbox.writeFile("outside.bin", "outside");
    const Revision revision = grownRevision(8 * 1024);
    // The first case has a valid nameTo and gets the real weight of 8192; the other three get 1
    // although the file they name exists.
    const float installedWeight = static_cast<float>(revision.oldBytes.size());
    // A name outside only costs its weight at loading; execute refuses it.
    const std::vector<std::pair<std::string, float>> cases = {
        {"nameFrom=\"../outside.bin\" nameTo=\"data/game.bin\" crc=\"1\"", installedWeight},
        {"nameFrom=\"game.vcdiff\" nameTo=\"../outside.bin\" crc=\"1\"", 1.0f},
        {"nameFrom=\"game.vcdiff\" nameTo=\"..\\outside.bin\" crc=\"1\"", 1.0f},
        {"nameFrom=\"game.vcdiff\" nameTo=\"" + (sandbox / "outside.bin").string() + "\" crc=\"1\"", 1.0f},
    };
    // Both directories lie directly in the sandbox, so ../outside.bin leads to an existing file
    // from either. A refusal therefore comes from the name and not from a missing file.
    prepare(revision);
    // A run that got as far as clearing the temporary name would remove this file; finding it
    // intact shows that the names are checked earlier.
    sandbox.writeFile("work/tempFileDiff.patch", "stale");
    for (const auto& [attribute, weight] : cases) {
        SCOPED_TRACE(attribute);
        const auto action = loadAction(attribute);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->weight(), weight);

        EXPECT_THROW(action->execute(context()), ManifestActionManifestCorruptedException);

        EXPECT_EQ(test::readFile(sandbox / "outside.bin"), "outside");
        EXPECT_TRUE(installed() == revision.oldBytes);
        EXPECT_EQ(test::readFile(temporary()), "stale");
    }
}

// --- Progress --------------------------------------------------------------------

// Reports fall into the three phases of the action: CRC of the old file up
// to 0.3, decoding up to 0.7, CRC of the new file up to the whole weight.
TEST_F(ManifestPatchActionTest, ProgressRunsThroughThreePhasesUpToTheWeight)
{
    // Sizes whose last 4096-byte CRC block is reported; encoder windows of
    // 16 KiB give several decoding reports.
    const std::string old = randomBytes(40 * 4096 + 2000, 21);
    // The new file has 129380 bytes against 165840 old ones. That makes 8 windows of 16384 bytes,
    // enough for the more than five decoding reports expected below.
    const Revision revision{old, old.substr(0, 30 * 4096 + 1500) + lowEntropyText(5000, 4)};
    const auto action = prepare(revision, "-W 16384");
    const float w = static_cast<float>(revision.oldBytes.size());
    ASSERT_EQ(action->weight(), w);
    RecordingListener listener;

    ASSERT_EQ(action->execute(context(&listener)), 0);

    const std::vector<float>& reports = listener.done;
    ASSERT_FALSE(reports.empty());
    for (float weight : listener.weights)
        EXPECT_EQ(weight, w);
    // The jumps are the last reports of their values: the CRC of the old
    // file may itself end exactly at 0.3.
    const auto lastAt = [&](float value) {
        // Searching backwards finds the last match. base() of a reverse iterator points one past
        // its element, so prev leads back to the element itself. The tolerance is about 0.17 here,
        // with the jumps at about 49752 and 116088.
        const auto found = std::find_if(reports.rbegin(), reports.rend(),
                                        [&](float report) { return std::abs(report - value) <= w * 1e-6f; });
        return found == reports.rend() ? reports.end() : std::prev(found.base());
    };
    const auto first = lastAt(0.3f * w);
    const auto second = lastAt(0.7f * w);
    ASSERT_NE(first, reports.end());
    ASSERT_NE(second, reports.end());
    ASSERT_LT(first, second);
    // About 2488, while one 4096-byte block moves the first phase by 0.3 * 4096 = 1228.8.
    // Reporting must therefore start with the first blocks and not at the end of the phase.
    EXPECT_LT(reports.front(), 0.3f * w * 0.05f);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // Leaves out both jump values, so the strict bounds below apply to the reports of the decoder
    // alone.
    const std::vector<float> decoding(first + 1, second);
    EXPECT_GT(decoding.size(), 5u);
    EXPECT_TRUE(std::all_of(decoding.begin(), decoding.end(),
                            [&](float report) { return report > 0.3f * w && report < 0.7f * w; }));
    EXPECT_TRUE(std::all_of(second + 1, reports.end(), [&](float report) { return report > 0.7f * w; }));
    EXPECT_FLOAT_EQ(reports.back(), w);
}

TEST_F(ManifestPatchActionTest, FilesOfAtMost1024BytesAreDecodedWithoutProgressReports)
{
    struct Case {
        size_t oldSize;
        bool decodingReports;
    };
    // The two sizes on either side of the limit. With 1025 old bytes the new file has 512, which
    // puts the decoding report just below half the weight.
    for (const Case c : {Case{1024, false}, Case{1025, true}}) {
        SCOPED_TRACE(c.oldSize);
        const std::string old = randomBytes(c.oldSize, 8);
        // Half the size puts a decoding report at 0.5 of the weight.
        const auto action = prepare({old, old.substr(0, c.oldSize / 2)});
        const float w = static_cast<float>(c.oldSize);
        RecordingListener listener;

        ASSERT_EQ(action->execute(context(&listener)), 0);

        const bool decodingReported = std::any_of(listener.done.begin(), listener.done.end(), [&](float report) {
            // The small margins keep the jumps at 0.3 and 0.7 out of the band even after rounding,
            // so what falls inside is a decoding report.
            return report > 0.3f * w * 1.0001f && report < 0.7f * w * 0.9999f;
        });
        EXPECT_EQ(decodingReported, c.decodingReports);
    }
}

TEST_F(ManifestPatchActionTest, InterruptionDuringDecodingEndsAsRuntimeErrorWithTheFileUnchanged)
{
    // The new file of 586763 bytes takes 36 windows, so plenty of decoding is left after the first
    // report for the interruption to take effect.
    const Revision revision = grownRevision(512 * 1024);
    const auto action = prepare(revision, "-W 16384");
    const float w = action->weight();
    test::ProgressGate gate;
    // Holds the worker at its first decoding report.
    class GatedListener : public ManifestActionListener {
    public:
        GatedListener(test::ProgressGate& gate, float weight) : gate_(gate), weight_(weight) {}
        void onActionProgress(float done, float) override
        {
            // The lower margin skips the jump that ends the first CRC phase, so the worker stops
            // inside decoding. arrived_ lets later reports pass without entering the gate again.
            if (!arrived_ && done > 0.3f * weight_ * 1.0001f && done < 0.7f * weight_) {
                arrived_ = true;
                gate_.arrive();
            }
        }

    private:
        test::ProgressGate& gate_;
        float weight_;
        bool arrived_ = false;
    } listener(gate, w);
    const InstallationContext installation = context(&listener);

    // Written by the worker and read only after join, which orders the accesses without a lock.
    bool runtimeError = false;
    bool otherOutcome = false;
    boost::thread worker([&] {
        try {
            action->execute(installation);
            otherOutcome = true;
        } catch (const ManifestActionRuntimeException& error) {
            // The exact message tells this outcome from other runtime errors; any other ending,
            // including an interruption that escapes from execute, leaves this false or sets
            // otherOutcome.
            runtimeError = error.message() == L"Error while applying xdelta patch";
        } catch (...) {
            otherOutcome = true;
        }
    });
    ASSERT_TRUE(gate.waitForFirstCall());
    // Interrupting while the worker is held at the gate makes the request pending before decoding
    // goes on. Released first, the worker could finish before the request arrived.
    worker.interrupt();
    gate.release();
    worker.join();

    EXPECT_TRUE(runtimeError);
    EXPECT_FALSE(otherOutcome);
    EXPECT_THAT(log.messages("ERROR"),
                ElementsAre("Une interruption de thread dans onXdeltaCallback",
                            ">> probleme durant l'application du diff sur " + target().string()));
    EXPECT_TRUE(installed() == revision.oldBytes);
}

// --- Loading ---------------------------------------------------------------------

TEST_F(ManifestPatchActionTest, LoadingNeedsEachAttribute)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nameTo=\"a\" crc=\"1\"", "No attribute for tag NameFrom in Patch Action"},
        {"nameFrom=\"a\" crc=\"1\"", "No attribute for tag NameTo in Patch Action"},
        {"nameFrom=\"a\" nameTo=\"b\"", "No crc attribute for action patch"},
    };
    for (const auto& [attributes, message] : cases) {
        EXPECT_EQ(loadAction(attributes), nullptr) << attributes;
        // The log still holds the messages of earlier cases, so only the newest is compared; the
        // count after the loop shows that each case logged exactly one error.
        EXPECT_EQ(log.messages("ERROR").back(), message);
    }
    EXPECT_EQ(log.messages("ERROR").size(), cases.size());
}

TEST_F(ManifestPatchActionTest, LoadedActionWeighsTheInstalledFile)
{
    sandbox.writeFile("installation/data/game.bin", std::string(123456, 'x'));
    const std::vector<std::pair<std::string, float>> cases = {
        {"data/game.bin", 123456.0f},
        {"data\\game.bin", 123456.0f},
        {"data/absent.bin", 1.0f},
    };
    for (const auto& [nameTo, weight] : cases) {
        // No delta named d exists, and still no error is logged: loading does not look for it. The
        // description repeats nameTo as written, backslash included, although the size lookup
        // treats the backslash as a separator.
        const auto action = loadAction("nameFrom=\"d\" nameTo=\"" + nameTo + "\" crc=\"C0FFEE\"");
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->weight(), weight) << nameTo;
        EXPECT_EQ(action->type(), PATCH);
        EXPECT_EQ(action->crc(), 0xC0FFEEu);
        EXPECT_EQ(action->describe(), L"Patch " + utf8ToWide(nameTo) + L" with d");
    }
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
}

} // namespace
} // namespace Vantor
