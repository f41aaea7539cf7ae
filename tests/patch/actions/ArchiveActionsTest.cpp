/*
 * These tests run the split and pack actions from manifest element to finished archive. Archives
 * are built in memory, put into a sandboxed game directory, and the results are compared with the
 * bytes that currentLayout works out on its own; the same bytes give the CRC written in the
 * manifest. Most tests install through Manifest, while the progress tests also execute an action
 * directly to see its own reports. The last test kills an installation in a child process and
 * checks that a second run completes it.
 */
#include "patch/actions/ManifestRegroupArchiveAction.h"
#include "patch/actions/ManifestSplitArchiveAction.h"

#include "patch/InstallationContext.h"
#include "patch/Manifest.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestActionListener.h"
#include "patch/ManifestInstallationListener.h"
#include "support/K2PFiles.h"
#include "support/LogCapture.h"
#include "support/PatchBuilder.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor {
namespace {

using test::NamedBytes;
using test::randomBytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// --- Archives as the game reads them ----------------------------------------

std::string bigEndian32(uint64_t value)
{
    // The most significant byte comes first: shifts of 24, 16, 8 and 0 turn 10000, which is
    // 0x2710, into 00 00 27 10. Bits above the lower 32 are dropped without notice, so sizes and
    // offsets must stay below 4 GiB.
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

std::string utfText(const std::string& utf8)
{
    // The two length bytes count bytes, not characters: a name of seven characters with two
    // accented letters takes nine bytes and starts with 00 09. Text must stay below 65536 bytes.
    // The braces make a string of these two characters, where parentheses would mean a count and a
    // fill character.
    return std::string{static_cast<char>(utf8.size() >> 8), static_cast<char>(utf8.size() & 0xFF)} + utf8;
}

// The current layout written out here from the format's description, apart
// from the writer, so that a destination's CRC in a manifest is what the
// game's own tools would compute.
std::string currentLayout(const NamedBytes& entries, const NamedBytes& properties)
{
    std::string data, index, table;
    for (const auto& [name, content] : entries) {
        // The offset is taken before the content is appended and counts from the start of the
        // data, not of the file. With alpha followed by an empty entry, the first gets offset 0
        // and size 5, the second offset 5 and size 0.
        index += utfText(name) + bigEndian32(data.size()) + bigEndian32(content.size());
        data += content;
    }
    for (const auto& [key, value] : properties)
        table += utfText(key) + utfText(value);
    // Two bytes precede the data, so unlike the entries' offsets this one counts from the start of
    // the file.
    const uint64_t indexOffset = 2 + data.size();
    // The file ends in six numbers of four bytes. For the single entry a.txt holding alpha and no
    // properties, the index takes 2 + 5 + 4 + 4 = 15 bytes, starts at 7 and ends at 22, where the
    // property table would begin; with the 24 bytes at the end the archive is 46 bytes long.
    return std::string("\x02\x01", 2) + data + index + table + bigEndian32(2) + bigEndian32(data.size())
        + bigEndian32(indexOffset) + bigEndian32(entries.size()) + bigEndian32(indexOffset + index.size())
        + bigEndian32(properties.size());
}

// --- Manifest elements ---------------------------------------------------------

struct Dest {
    // One dest element of a split. The names in files are entries of the source archive, and their
    // order is the order of the entries in the result.
    std::string path;
    std::string crc; // as written in the manifest
    std::vector<std::string> files;
    // As declared in the manifest. What reaches the archive can differ, and crc has to fit what
    // reaches the archive.
    NamedBytes properties;
};

std::string propertyElements(const NamedBytes& properties)
{
    // Names and values go in without escaping, so callers must keep ampersands, angle brackets and
    // quotes out of them.
    std::string xml;
    for (const auto& [name, value] : properties)
        xml += "<property name=\"" + name + "\" value=\"" + value + "\"/>";
    return xml;
}

std::string splitElement(const std::string& source, const std::vector<Dest>& dests)
{
    // The source CRC is written as 0 whatever the source holds, so these tests do not depend on
    // its value.
    std::string xml = "<file action=\"splitArchive\" sourceCrc=\"0\" sourceFormat=\"K2P_OLD\" source=\"" + source
        + "\" destFormat=\"K2P\">";
    for (const Dest& dest : dests) {
        xml += "<dest path=\"" + dest.path + "\" crc=\"" + dest.crc + "\">" + propertyElements(dest.properties);
        for (const std::string& file : dest.files)
            xml += "<f>" + file + "</f>";
        xml += "</dest>";
    }
    return xml + "</file>";
}

// One file to pack: where it lies in the game directory, the entry name it gets, and the CRC its
// content must have.
struct Input {
    std::string pathOnDisk;
    std::string pathInArchive;
    std::string crc;
};

// The CRC is passed as text and not worked out here, so a test can ask for one that the result
// will not have.
std::string packElement(const std::string& destArchive, const std::string& destCrc, const std::vector<Input>& inputs,
                        const NamedBytes& properties = {})
{
    std::string xml = "<file action=\"pack\" destCrc=\"" + destCrc + "\" destFormat=\"K2P\" destArchive=\""
        + destArchive + "\">" + propertyElements(properties);
    for (const Input& input : inputs) {
        xml += "<f pathOnDisk=\"" + input.pathOnDisk + "\" pathInArchive=\"" + input.pathInArchive + "\" crc=\""
            + input.crc + "\"/>";
    }
    return xml + "</file>";
}

// --- Observers -------------------------------------------------------------------

class RecordingListener : public ManifestActionListener {
public:
    void onActionProgress(float doneInAction, float actionWeight) override
    {
        done.push_back(doneInAction);
        weights.push_back(actionWeight);
    }
    // Both lists grow together: the same index in each belongs to the same report.
    std::vector<float> done;
    std::vector<float> weights;
};

class InstallationRecorder : public ManifestInstallationListener {
public:
    void onInstallationProgress(float doneWeight, float totalWeight) override
    {
        done.push_back(doneWeight);
        totals.push_back(totalWeight);
    }
    // Kept in step with totals, because the total is compared report by report.
    std::vector<float> done;
    std::vector<float> totals;
};

// The exception the work ends with, when it is of that class.
template <class Exception>
std::optional<Exception> thrownBy(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Exception& error) {
        // The exception is copied out so that the test can look at it later. An object of a
        // derived class is cut down to Exception by this, and an exception of an unrelated class
        // is not caught and fails the test.
        return error;
    }
    // An empty result means that the work ended normally.
    return std::nullopt;
}

// Identity of a file on disk: a rewritten or renamed-over file gets a new one.
std::pair<ino_t, int64_t> identity(const fs::path& path)
{
    // Zeroed first, so a file that does not exist has the identity of two zeros. Two calls for a
    // missing file are then equal, which the split test without its source relies on.
    struct stat status {};
    ::stat(path.c_str(), &status);
    // Seconds are widened to 64 bits before the multiplication, then joined with the nanoseconds:
    // 5 s and 7 ns become 5000000007.
    return {status.st_ino, static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// --- Fixture -----------------------------------------------------------------------

class ArchiveActionsTest : public ::testing::Test {
protected:
    ArchiveActionsTest()
    {
        fs::create_directories(game);
        fs::create_directories(work);
        // The directory has to exist before it can become the current one, so this comes after the
        // two calls above.
        inGame = std::make_unique<test::ScopedCurrentDirectory>(game);
    }

    // Replaces the file if it is there already, which tests use to damage or restore it.
    fs::path put(const std::string& relative, const std::string& bytes) const
    {
        return sandbox.writeFile(fs::path("game") / relative, bytes);
    }
    std::string installed(const std::string& relative) const { return test::readFile(game / relative); }
    bool present(const std::string& relative) const { return fs::exists(game / relative); }

    // Loaded the way the updater loads it: the installation is the current
    // directory.
    std::unique_ptr<Manifest> load(const std::vector<std::string>& elements) const
    {
        auto manifest = std::make_unique<Manifest>();
        // The non-fatal check is needed here, because the fatal one returns without a value and
        // does not compile in a function that returns something.
        EXPECT_TRUE(manifest->load(sandbox.writeFile("work/manifest.xml", test::manifestXml(elements))));
        return manifest;
    }
    int install(const std::vector<std::string>& elements, ManifestInstallationListener* listener = nullptr) const
    {
        // The temporary manifest lives until the end of this statement, so it outlasts the
        // installation. The port is null, as no action used here needs one.
        return load(elements)->install(work.wstring(), listener, nullptr);
    }

    // This name and the next must be those the actions use. With a wrong name, the checks that no
    // temporary archive is left would pass whatever happened.
    fs::path splitTemporary() const { return work / "k2pSplitTreatmentTmp.k2p"; }
    fs::path packTemporary() const { return work / "k2pRegroupTreatmentTmp.k2p"; }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path game = sandbox / "game";
    fs::path work = sandbox / "work";
    // Declared last and therefore destroyed first, while the sandbox that holds the directory
    // still exists.
    std::unique_ptr<test::ScopedCurrentDirectory> inGame;
};

// Entries of the game's old archive: one spans several copy chunks, one
// fills exactly one, one is empty, one has a name outside ASCII.
const NamedBytes kEntries = {
    {"textures/wall.png", randomBytes(10000, 1)},
    {"a.txt", "alpha"},
    {"empty", ""},
    {"sons/\xC3\xA9toile.ogg", randomBytes(4096, 2)},
    {"z.bin", randomBytes(300, 3)},
};

NamedBytes entriesNamed(const std::vector<std::string>& names, const NamedBytes& from = kEntries)
{
    // The result follows the order of names, not of the source: asking for z.bin and a.txt gives
    // z.bin first although it is last in kEntries.
    NamedBytes selected;
    for (const std::string& name : names) {
        const auto found = std::find_if(from.begin(), from.end(), [&](const auto& entry) { return entry.first == name; });
        // A name the source lacks is there to make a split fail.
        if (found != from.end())
            selected.push_back(*found);
    }
    return selected;
}

// A destination holding these entries of kEntries and exactly these
// properties, with the CRC of the archive that should result.
Dest dest(const std::string& path, const std::vector<std::string>& files, const NamedBytes& properties = {})
{
    // If a name is not in kEntries, the CRC is that of an archive without it. This does no harm,
    // because the split fails at the name before a CRC is compared.
    return {path, test::crcText(currentLayout(entriesNamed(files), properties)), files, properties};
}

// --- Split ---------------------------------------------------------------------------

TEST_F(ArchiveActionsTest, SplitWritesEachDestinationWithItsEntriesInManifestOrderAndItsProperties)
{
    put("data/old.k2p", test::oldLayoutArchive(kEntries));
    // What each destination's properties in the manifest become in the archive.
    const NamedBytes declared = {{"k2pLink", "data/sub/b.k2p"}, {"", "nameless"}, {"comment", ""}, {"version", "3"}};
    // Of four declared properties two remain: k2pLink is renamed to link and version is kept,
    // while the one without a name and the one without a value are dropped.
    const NamedBytes written = {{"link", "data/sub/b.k2p"}, {"version", "3"}};
    struct Expected {
        std::string path;
        std::vector<std::string> files;
        NamedBytes declared;
        NamedBytes written;
    };
    // The second destination lies in a directory that does not exist yet, and the third has no
    // entries at all, just a property.
    const std::vector<Expected> expected = {
        {"data/a.k2p", {"z.bin", "textures/wall.png", "a.txt"}, declared, written},
        {"data/sub/b.k2p", {"sons/\xC3\xA9toile.ogg", "empty"}, {}, {}},
        {"data/c.k2p", {}, {{"k2pLink", "data/a.k2p"}}, {{"link", "data/a.k2p"}}},
    };
    std::vector<Dest> dests;
    for (const Expected& e : expected) {
        // The CRC must be that of the written properties while the manifest must show the declared
        // ones. So the destination is built with the former, and the latter replace them
        // afterwards.
        Dest d = dest(e.path, e.files, e.written);
        d.properties = e.declared;
        dests.push_back(d);
    }

    ASSERT_EQ(install({splitElement("data/old.k2p", dests)}), Manifest::INSTALL_OK);

    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        const test::CurrentLayoutArchive archive = test::readCurrentLayout(game / e.path);
        // Parsed entries and properties show which part is wrong, and the comparison of all bytes
        // below also covers offsets and order. Comparing inside EXPECT_TRUE keeps thousands of
        // binary bytes out of a failure message.
        EXPECT_TRUE(archive.entries == entriesNamed(e.files));
        EXPECT_EQ(archive.properties, e.written);
        EXPECT_TRUE(installed(e.path) == currentLayout(entriesNamed(e.files), e.written));
    }
    // A split leaves its source as it was; deleting it takes a separate remove action.
    EXPECT_TRUE(installed("data/old.k2p") == test::oldLayoutArchive(kEntries));
    EXPECT_FALSE(fs::exists(splitTemporary()));
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
    const std::vector<std::string> debug = log.messages("DEBUG");
    std::vector<std::string> writing;
    // Other debug lines are filtered out, so the match pins the number and the order of the
    // archives written and nothing else.
    std::copy_if(debug.begin(), debug.end(), std::back_inserter(writing),
                 [](const std::string& line) { return line.rfind("Writing new archive : ", 0) == 0; });
    EXPECT_THAT(writing, ElementsAre("Writing new archive : data/a.k2p", "Writing new archive : data/sub/b.k2p",
                                     "Writing new archive : data/c.k2p"));
}

TEST_F(ArchiveActionsTest, SplitWhoseSourceIsGoneChecksTheDestinationsInsteadOfWriting)
{
    put("data/old.k2p", test::oldLayoutArchive(kEntries));
    const std::vector<Dest> dests = {dest("data/a.k2p", {"a.txt", "z.bin"}, {{"version", "3"}}),
                                     dest("data/b.k2p", {"textures/wall.png"})};
    const std::string element = splitElement("data/old.k2p", dests);
    // This run produces the correct destinations that the cases below then check or damage.
    ASSERT_EQ(install({element}), Manifest::INSTALL_OK);
    fs::remove(game / "data/old.k2p");
    const std::string source = (game / "data/old.k2p").string();
    // Log lines are compared whole, so this text has to stay letter for letter what the action
    // writes.
    const std::string refusal = "Unable to split file " + source
        + " because it doesnt exists.Morevoer, at least one dest file doesn't exist, so patch is not already installed.";

    struct Case {
        const char* name;
        std::function<void()> damage;
        std::vector<std::string> errors; // empty: the split counts as done
    };
    // The cases build on each other and their order matters: the first needs both archives, the
    // second deletes b, and the third puts another file in its place. A missing destination gets a
    // line of its own before the refusal, a wrong CRC just the refusal.
    const std::vector<Case> cases = {
        {"all in place", [] {}, {}},
        {"one missing", [&] { fs::remove(game / "data/b.k2p"); },
         {"File data/b.k2p not present : '" + (game / "data/b.k2p").string() + "'", refusal}},
        {"one with another CRC", [&] { put("data/b.k2p", "another archive"); }, {refusal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        c.damage();
        // Taken after the damage, so it describes what the installation finds.
        const auto before = std::make_pair(identity(game / "data/a.k2p"), identity(game / "data/b.k2p"));
        const std::string b = present("data/b.k2p") ? installed("data/b.k2p") : "";
        // Loaded outside the lambda because its action's weight is read after the installation.
        const auto manifest = load({element});

        // The return code is checked only if install comes back; when it throws, the exception is
        // the result.
        const auto error = thrownBy<ManifestActionMissingFileException>(
            [&] { EXPECT_EQ(manifest->install(work.wstring(), nullptr, nullptr), Manifest::INSTALL_OK); });

        EXPECT_EQ(error.has_value(), !c.errors.empty());
        if (error) {
            // Here the exception carries the name as the manifest gives it, not the full path that
            // the log line shows.
            EXPECT_EQ(error->file, L"data/old.k2p");
        }
        // With no expected errors this demands a log without a single ERROR line.
        EXPECT_THAT(caseLog.messages("ERROR"), ElementsAreArray(c.errors));
        // Nothing was written: same files, same times, no temporary archive.
        EXPECT_EQ(std::make_pair(identity(game / "data/a.k2p"), identity(game / "data/b.k2p")), before);
        EXPECT_EQ(present("data/b.k2p") ? installed("data/b.k2p") : "", b);
        EXPECT_FALSE(fs::exists(splitTemporary()));
        if (c.errors.empty()) {
            // The checked destinations are the action's weight from now on.
            EXPECT_EQ(manifest->actions().front()->weight(),
                      static_cast<float>(fs::file_size(game / "data/a.k2p") + fs::file_size(game / "data/b.k2p")));
        }
    }
}

TEST_F(ArchiveActionsTest, SplitStopsAtAnEntryItCannotFindAndLeavesTheLaterDestinationsAlone)
{
    struct Case {
        const char* name;
        std::string source;
        std::vector<Dest> dests;
        std::string missing;
        size_t failing; // index of the destination that fails
    };
    // In the first case b finds z.bin and fails at its second name, so a is complete and c has not
    // been started. In the second the very first name fails, so no destination is complete.
    const std::vector<Case> cases = {
        {"entry absent from the source",
         test::oldLayoutArchive(kEntries),
         {dest("data/a.k2p", {"a.txt"}), dest("data/b.k2p", {"z.bin", "not/there.png"}), dest("data/c.k2p", {"empty"})},
         "not/there.png",
         1},
        // The source is opened without looking at the answer: an archive
        // that cannot be read has no entries at all.
        {"source that is no archive",
         "no archive here",
         {dest("data/a.k2p", {"a.txt"}), dest("data/b.k2p", {"z.bin"}), dest("data/c.k2p", {"empty"})},
         "a.txt",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        put("data/old.k2p", c.source);
        // Each destination starts with a recognisable old content, so one that was not touched can
        // be told from one that was written.
        for (const Dest& d : c.dests)
            put(d.path, "previous " + d.path);

        const auto error = thrownBy<ManifestActionMissingFileException>(
            [&] { install({splitElement("data/old.k2p", c.dests)}); });

        ASSERT_TRUE(error.has_value());
        // Copying char by char into a wide string is right for ASCII names only, which both
        // missing names are.
        EXPECT_EQ(error->file, std::wstring(c.missing.begin(), c.missing.end()));
        EXPECT_THAT(caseLog.messages("ERROR"), Contains("Unknown file in input archive : " + c.missing));
        // Destinations finished before the failure stay in place; there is no rollback.
        for (size_t i = 0; i < c.failing; ++i)
            EXPECT_TRUE(installed(c.dests[i].path) == currentLayout(entriesNamed(c.dests[i].files), {}));
        // Starts one past the failing destination, whose own content after the failure is left
        // open here.
        for (size_t i = c.failing + 1; i < c.dests.size(); ++i)
            EXPECT_EQ(installed(c.dests[i].path), "previous " + c.dests[i].path);
        EXPECT_TRUE(installed("data/old.k2p") == c.source);
    }
}

TEST_F(ArchiveActionsTest, SplitDestinationWithAnotherCrcIsABadCrcWithoutExpectedAndActualValues)
{
    put("data/old.k2p", test::oldLayoutArchive(kEntries));
    Dest wrong = dest("data/a.k2p", {"a.txt"});
    // The content will be right and just the manifest's CRC is off, so the failure comes from the
    // comparison at the end and not from the source.
    wrong.crc = "0BAD";

    const auto error = thrownBy<ManifestActionBadCRCException>(
        [&] { install({splitElement("data/old.k2p", {dest("data/b.k2p", {"z.bin"}), wrong})}); });

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->file, L"data/a.k2p");
    // Both values stay 0, though the manifest asked for 0x0BAD, so code that catches this
    // exception has to get the details from the log.
    EXPECT_EQ(error->expectedCrc, 0u);
    EXPECT_EQ(error->actualCrc, 0u);
    EXPECT_THAT(log.messages("WARN "), ElementsAre(">> file data/a.k2p check CRC wrong - archive was wrong ? bad expected"));
    // The rejected archive does not reach its destination, while b, which came first, stays
    // installed.
    EXPECT_FALSE(present("data/a.k2p"));
    EXPECT_TRUE(present("data/b.k2p"));
}

// --- Pack -------------------------------------------------------------------------------

class PackTest : public ArchiveActionsTest {
protected:
    PackTest()
    {
        // The base constructor has made the directories by now, and looseFiles is filled before
        // this body runs although it is declared further down.
        for (const Loose& file : looseFiles)
            put(file.onDisk, file.content);
    }

    // One table gives the files on disk, the inputs in the manifest and the entries expected in
    // the archive, so the three agree.
    struct Loose {
        std::string onDisk;
        std::string inArchive;
        std::string content;
    };
    // Inputs in neither name order.
    const std::vector<Loose> looseFiles = {
        {"loose/zeta.txt", "z/zeta.txt", "zeta"},
        {"loose/big.bin", "big.bin", randomBytes(10000, 4)},
        {"loose/\xC3\xA9t\xC3\xA9.dat", "\xC3\xA9t\xC3\xA9.dat", randomBytes(4096, 5)},
        {"loose/nothing", "a/nothing", ""},
    };

    std::vector<Input> inputs() const
    {
        std::vector<Input> result;
        for (const Loose& file : looseFiles)
            result.push_back({file.onDisk, file.inArchive, test::crcText(file.content)});
        return result;
    }
    NamedBytes entries() const
    {
        NamedBytes result;
        for (const Loose& file : looseFiles)
            result.emplace_back(file.inArchive, file.content);
        return result;
    }
    // The declared properties go into the manifest and the written ones into the expected CRC. A
    // caller who passes one without its matching other gets an element whose CRC cannot be met.
    std::string element(const NamedBytes& declared = {}, const NamedBytes& written = {}) const
    {
        return packElement("data/packed.k2p", test::crcText(currentLayout(entries(), written)), inputs(), declared);
    }
    std::string archive(const NamedBytes& written = {}) const { return currentLayout(entries(), written); }
};

TEST_F(PackTest, PackWritesTheInputsInManifestOrderWithTheRenamedPropertiesAndReplacesAStaleArchive)
{
    // Its CRC differs from the one in the manifest, so the action cannot take the work for done
    // and has to replace the file.
    put("data/packed.k2p", "an older archive");
    const NamedBytes declared = {{"k2pLink", "data/next.k2p"}, {"", "nameless"}, {"comment", ""}, {"version", "3"}};
    const NamedBytes written = {{"link", "data/next.k2p"}, {"version", "3"}};

    ASSERT_EQ(install({element(declared, written)}), Manifest::INSTALL_OK);

    const test::CurrentLayoutArchive packed = test::readCurrentLayout(game / "data/packed.k2p");
    EXPECT_TRUE(packed.entries == entries());
    EXPECT_EQ(packed.properties, written);
    EXPECT_TRUE(installed("data/packed.k2p") == archive(written));
    // Packing copies: the loose files remain on disk unchanged.
    for (const Loose& file : looseFiles)
        EXPECT_TRUE(installed(file.onDisk) == file.content) << file.onDisk;
    EXPECT_FALSE(fs::exists(packTemporary()));
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
}

TEST_F(PackTest, PackIntoANewDirectory)
{
    // Built directly with packElement, because the fixture's element() has a fixed destination.
    // Neither new nor new/dir exists beforehand.
    const std::string element = packElement("new/dir/packed.k2p", test::crcText(archive()), inputs());
    ASSERT_EQ(install({element}), Manifest::INSTALL_OK);
    EXPECT_TRUE(installed("new/dir/packed.k2p") == archive());
}

TEST_F(PackTest, PackAlreadyDoneReturnsAtOnceWithoutReadingItsInputs)
{
    put("data/packed.k2p", archive());
    const auto before = identity(game / "data/packed.k2p");
    // If the action looked at its inputs, this missing one would make it fail.
    fs::remove(game / "loose/big.bin");

    ASSERT_EQ(install({element()}), Manifest::INSTALL_OK);

    // Same inode and same time: the archive was not even rewritten with equal bytes.
    EXPECT_EQ(identity(game / "data/packed.k2p"), before);
    EXPECT_THAT(log.messages("INFO "), Contains(">> file data/packed.k2p check CRC - archive already done"));
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
    EXPECT_FALSE(fs::exists(packTemporary()));
}

TEST_F(PackTest, PackFailsBeforeWritingAnythingWhenAnInputIsMissingOrWrong)
{
    const std::string big = (game / "loose/big.bin").string();
    struct Case {
        const char* name;
        std::function<void()> damage;
        // A fatal assertion inside returns from this function alone, so the loop still goes on to
        // look at the installed archive.
        std::function<void()> check; // runs the installation
    };
    const std::vector<Case> cases = {
        {"input missing", [&] { fs::remove(game / "loose/big.bin"); },
         [&] {
             const auto error = thrownBy<ManifestActionMissingFileException>([&] { install({element()}); });
             ASSERT_TRUE(error.has_value());
             EXPECT_EQ(error->file, fs::path(big).wstring());
             EXPECT_THAT(log.messages("ERROR"), Contains("Fail to locate input file : " + big));
         }},
        {"input with another CRC", [&] { put("loose/big.bin", randomBytes(10000, 99)); },
         [&] {
             const auto error = thrownBy<ManifestActionBadCRCException>([&] { install({element()}); });
             ASSERT_TRUE(error.has_value());
             EXPECT_EQ(error->file, fs::path(big).wstring());
             EXPECT_EQ(error->expectedCrc, 0u);
             EXPECT_EQ(error->actualCrc, 0u);
             EXPECT_THAT(log.messages("ERROR"), Contains(">> file " + big + " check CRC"));
         }},
        {"result with another CRC", [] {},
         [&] {
             // All inputs are right here, so the archive is written in full and fails at the final
             // CRC.
             const std::string wrong = packElement("data/packed.k2p", "0BAD", inputs());
             const auto error = thrownBy<ManifestActionBadCRCException>([&] { install({wrong}); });
             ASSERT_TRUE(error.has_value());
             EXPECT_EQ(error->file, L"data/packed.k2p");
             EXPECT_EQ(error->expectedCrc, 0u);
             EXPECT_EQ(error->actualCrc, 0u);
             EXPECT_THAT(log.messages("WARN "),
                         Contains(">> file data/packed.k2p check CRC wrong - archive was wrong ?"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the damage of the case before. Without it the third case would stop at the wrong
        // big.bin and not reach the CRC of the result.
        for (const Loose& file : looseFiles)
            put(file.onDisk, file.content);
        put("data/packed.k2p", "the installed archive");
        c.damage();

        c.check();

        // The old archive survives in all three cases, including the one where a new archive was
        // written: the result is checked before it takes the place of the old one.
        EXPECT_EQ(installed("data/packed.k2p"), "the installed archive");
    }
    // The inputs' failures come before the archive is begun.
    EXPECT_THAT(log.messages("DEBUG"), Contains("Writing new archive : data/packed.k2p").Times(1));
}

// --- Both: loading and names -------------------------------------------------------------

std::shared_ptr<ManifestAction> created(const std::string& xml)
{
    // The document ends with this function while the action is returned, so an action must hold
    // copies of what it needs and no pointers into the XML.
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    // Only pack goes to the regroup factory; whatever else is given is treated as a split.
    const std::string action = document.RootElement()->Attribute("action");
    return action == "pack" ? ManifestRegroupArchiveAction::create(*document.RootElement())
                            : ManifestSplitArchiveAction::create(*document.RootElement());
}

TEST_F(ArchiveActionsTest, FactoriesNameTheFirstMissingAttribute)
{
    const std::string split = "<file action=\"splitArchive\" ";
    // The full set of attributes, so the cases built on it can only fail in their child elements.
    const std::string all = "sourceCrc=\"1\" sourceFormat=\"o\" source=\"s.k2p\" destFormat=\"d\"";
    const std::string pack = "<file action=\"pack\" destCrc=\"1\" destFormat=\"d\" destArchive=\"p.k2p\">";
    // The first case lacks all four attributes and must name sourceCrc, which shows the order of
    // the checks. In the case with two dest elements the first is complete, so later ones are
    // checked as well.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {split + "/>", "No sourceCrc attribute in SplitArchive Action"},
        {split + "sourceCrc=\"1\" source=\"s\" destFormat=\"d\"/>", "No sourceFormat attribute in SplitArchive Action"},
        {split + "sourceCrc=\"1\" sourceFormat=\"o\" destFormat=\"d\"/>", "No source attribute in SplitArchive Action"},
        {split + "sourceCrc=\"1\" sourceFormat=\"o\" source=\"s\"/>", "No destFormat attribute in SplitArchive Action"},
        {split + all + "><dest path=\"a.k2p\" crc=\"1\"/><dest crc=\"1\"/></file>",
         "Dest archive without path in SplitArchive action"},
        {split + all + "><dest path=\"a.k2p\"><f>x</f></dest></file>", "Dest archive a.k2p without crc in SplitArchive Action"},
        {split + all + "><dest path=\"a.k2p\" crc=\"1\"><property value=\"v\"/></dest></file>",
         "Dest archive property without name in SplitArchive action"},
        {split + all + "><dest path=\"a.k2p\" crc=\"1\"><property name=\"n\"/></dest></file>",
         "Dest archive property without value in SplitArchive action"},
        {"<file action=\"pack\"/>", "No sourceCrc attribute in RegroupArchive Action"},
        {"<file action=\"pack\" destCrc=\"1\" destArchive=\"p\"/>", "No sourceFormat attribute in RegroupArchive Action"},
        {"<file action=\"pack\" destCrc=\"1\" destFormat=\"d\"/>", "No source attribute in RegroupArchive Action"},
        {pack + "<property value=\"v\"/></file>", "Dest archive property without name in SplitArchive action"},
        {pack + "<property name=\"n\"/></file>", "Dest archive property without value in SplitArchive action"},
        {pack + "<f pathInArchive=\"e\" crc=\"1\"/></file>", "Dest archive property without name in SplitArchive action"},
        {pack + "<f pathOnDisk=\"f\" crc=\"1\"/></file>", "Dest archive property without value in SplitArchive action"},
        {pack + "<f pathOnDisk=\"f\" pathInArchive=\"e\"/></file>",
         "Dest archive property without value in SplitArchive action"},
    };
    for (const auto& [xml, message] : cases) {
        SCOPED_TRACE(xml);
        test::LogCapture caseLog(sandbox / "factory.log");
        EXPECT_EQ(created(xml), nullptr);
        // Exactly one line: the factory stops at the first thing missing, and it returns null
        // rather than throw.
        EXPECT_THAT(caseLog.messages("ERROR"), ElementsAre(message));
        // The next case uses the same file name and must not find this case's line in it.
        fs::remove(sandbox / "factory.log");
    }
}

TEST_F(ArchiveActionsTest, LoadedActionsKeepTheirParametersAndWeighWhatIsInstalled)
{
    // The sizes all differ, so a weight tells which files went into it: 41 is 1 plus the 40 bytes
    // of loose.txt, and absent.txt adds nothing.
    put("present.k2p", std::string(1000, 'p'));
    put("a.k2p", std::string(300, 'a'));
    put("loose.txt", std::string(40, 'l'));
    const auto splitOf = [](const std::string& source) {
        return "<file action=\"splitArchive\" sourceCrc=\"c0ffee\" sourceFormat=\"K2P_OLD\" source=\"" + source
            + "\" destFormat=\"K2P\"><dest path=\"a.k2p\" crc=\"1\"><property name=\"k2pLink\" value=\"x\"/><f>e1</f>"
              "<f>e2</f></dest><dest path=\"absent.k2p\" crc=\"2\"/></file>";
    };
    const auto packOf = [](const std::string& destArchive) {
        return packElement(destArchive, "ABC", {{"loose.txt", "l", "1"}, {"absent.txt", "m", "2"}}, {{"k2pLink", "x"}});
    };
    // When the source of a split or the archive of a pack exists, it alone decides the weight. The
    // other files count only when it is missing, and a split with neither source nor destinations
    // weighs 0.
    const std::vector<std::pair<std::string, float>> weights = {
        {splitOf("present.k2p"), 1000.0f}, // the source
        {splitOf("gone.k2p"), 300.0f},     // the destinations that exist
        {packOf("present.k2p"), 1000.0f},  // the destination
        {packOf("new.k2p"), 41.0f},        // 1 and the inputs that exist
        {"<file action=\"splitArchive\" sourceCrc=\"0\" sourceFormat=\"o\" source=\"gone.k2p\" destFormat=\"d\"/>", 0.0f},
    };
    for (const auto& [xml, weight] : weights) {
        SCOPED_TRACE(xml);
        const auto action = created(xml);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->weight(), weight);
    }

    // The actions made above logged too, so a second log starts here and holds just the lines of
    // the two actions that follow.
    test::LogCapture parameters(sandbox / "parameters.log");
    auto split = std::dynamic_pointer_cast<ManifestSplitArchiveAction>(created(splitOf("present.k2p")));
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->type(), SPLIT_ARCHIVE);
    EXPECT_EQ(split->describe(), L"SplitArchive ");
    // The manifest has c0ffee in small letters and ABC in capitals; both are read as hexadecimal.
    EXPECT_EQ(split->sourceCrc(), 0xC0FFEEu);
    EXPECT_EQ(split->sourceFormat(), L"K2P_OLD");
    ASSERT_EQ(split->destinations().size(), 2u);
    // Refers into the split action and must not be used once split is reset below.
    const ManifestSplitArchiveAction::DestArchive& first = split->destinations()[0];
    EXPECT_EQ(first.crc, 1u);
    // A dest element has no format of its own, so this comes from destFormat on the file element.
    EXPECT_EQ(first.format, L"K2P");
    EXPECT_THAT(first.files, ElementsAre(L"e1", L"e2"));
    // After loading, the property still has the manifest's name; the change to link happens when
    // the archive is written.
    EXPECT_THAT(first.properties, ElementsAre(std::make_pair(std::wstring(L"k2pLink"), std::wstring(L"x"))));

    const auto pack = std::dynamic_pointer_cast<ManifestRegroupArchiveAction>(created(packOf("new.k2p")));
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->type(), REGROUP_ARCHIVE);
    EXPECT_EQ(pack->describe(), L"RegroupArchive ");
    EXPECT_EQ(pack->destCrc(), 0xABCu);
    EXPECT_EQ(pack->destFormat(), L"K2P");
    ASSERT_EQ(pack->inputs().size(), 2u);
    EXPECT_EQ(pack->inputs()[1].pathOnDisk, L"absent.txt");
    EXPECT_EQ(pack->inputs()[1].pathInArchive, L"m");
    EXPECT_EQ(pack->inputs()[1].crc, 2u);

    // Copied before the split action is destroyed, because its destructor adds another line. The
    // split logs the number of files of each destination, 2 and 0, and the pack its archive and
    // its property.
    const std::vector<std::string> debug = parameters.messages("DEBUG");
    EXPECT_THAT(debug, ElementsAre(" >>> Files in this archivbe : 2", " >>> Files in this archivbe : 0",
                                   " >>> Splitting archive new.k2p (format K2P)", " >>>   Property : k2pLink=x"));
    // This is the last owner, so the destructor runs here and its line is the newest in the log.
    // The pack action is still alive and adds none.
    split.reset();
    EXPECT_EQ(parameters.messages("DEBUG").back(), "Destructeur d'une action de split");
}

TEST_F(ArchiveActionsTest, NamesLeadingOutOfTheirRootAreRefusedBeforeAnythingIsTouched)
{
    put("data/old.k2p", test::oldLayoutArchive(kEntries));
    put("loose.txt", "loose");
    // A real file next to the game directory: a name that was followed by mistake would change it
    // or find it.
    const fs::path outside = sandbox.writeFile("outside.k2p", "outside");
    const std::string absolute = outside.string();
    const Dest good = dest("data/a.k2p", {"a.txt"});
    // Only the path differs from a correct destination, so the path must be the reason for the
    // refusal.
    const auto away = [&](const std::string& path) {
        Dest d = good;
        d.path = path;
        return d;
    };
    const std::string looseCrc = test::crcText("loose");
    // The cases try a source, a destination, a packed archive and an input, with two dots, with a
    // backslash and as an absolute path. Where it can, a correct destination or input comes first,
    // so an action that checked names as it went along would have started work before the bad one.
    const std::vector<std::string> elements = {
        splitElement("../outside.k2p", {good}),
        splitElement("data/old.k2p", {good, away("../outside.k2p")}),
        splitElement("data/old.k2p", {good, away("..\\outside.k2p")}),
        splitElement("data/old.k2p", {good, away(absolute)}),
        packElement("../outside.k2p", "1", {{"loose.txt", "l", looseCrc}}),
        packElement("data/p.k2p", "1", {{"loose.txt", "l", looseCrc}, {"../outside.k2p", "o", "1"}}),
    };
    put("data/a.k2p", "previous");
    for (const std::string& element : elements) {
        SCOPED_TRACE(element);
        EXPECT_THROW(install({element}), ManifestActionManifestCorruptedException);

        EXPECT_EQ(test::readFile(outside), "outside");
        // The correct destination is listed ahead of the bad one and still has its old content, so
        // all names are checked before the first write.
        EXPECT_EQ(installed("data/a.k2p"), "previous");
        EXPECT_FALSE(present("data/p.k2p"));
        EXPECT_FALSE(fs::exists(splitTemporary()) || fs::exists(packTemporary()));
    }
}

// --- Progress ------------------------------------------------------------------------------

// Entries of some size, so that progress is throttled rather than per chunk.
NamedBytes largeEntries(int count, size_t size)
{
    NamedBytes entries;
    // Counting from 1000 keeps the names equally long, and a seed of its own gives each entry
    // different content.
    for (int i = 0; i < count; ++i)
        entries.emplace_back("entry" + std::to_string(1000 + i), randomBytes(size, static_cast<uint32_t>(100 + i)));
    return entries;
}

// Deals the entries out to four destinations by their number modulo 4. Of 64 entries, the first
// destination gets 60, 56 and so on down to 0, each of the others 16 as well.
std::vector<Dest> quarters(const NamedBytes& entries)
{
    std::vector<Dest> dests;
    for (size_t part = 0; part < 4; ++part) {
        NamedBytes selected;
        std::vector<std::string> names;
        // Reverse order inside each destination: the reader jumps around.
        for (size_t i = entries.size(); i-- > 0;) {
            if (i % 4 == part) {
                selected.push_back(entries[i]);
                names.push_back(entries[i].first);
            }
        }
        // This property is written as it is declared, so one list serves both the manifest and the
        // CRC.
        const NamedBytes properties = {{"part", std::to_string(part)}};
        dests.push_back({"data/part" + std::to_string(part) + ".k2p",
                         test::crcText(currentLayout(selected, properties)), names, properties});
    }
    return dests;
}

void expectSteadyProgress(const RecordingListener& listener, float weight)
{
    const std::vector<float>& done = listener.done;
    // Also guards front and back below, which must not be called on an empty list. A failure here
    // leaves this helper but not the test that called it.
    ASSERT_GT(done.size(), 200u);
    // The upper bound shows that reports are held back, the lower one that they still come often.
    EXPECT_LT(done.size(), 2000u);
    // Equal neighbours are allowed; only a step back fails.
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_GE(done.front(), 0.0f);
    EXPECT_LE(done.back(), weight);
    // An action's own last report may stop up to 5 percent short of the weight, so callers must
    // not wait for the exact value.
    EXPECT_GT(done.back(), 0.95f * weight);
    EXPECT_TRUE(std::all_of(listener.weights.begin(), listener.weights.end(), [&](float w) { return w == weight; }));
}

void expectInstallationProgressEndingAtTheTotal(const InstallationRecorder& recorder)
{
    ASSERT_FALSE(recorder.done.empty());
    EXPECT_TRUE(std::is_sorted(recorder.done.begin(), recorder.done.end()));
    // Each report is held against the total given with it. The last one must reach its total
    // exactly, which is stricter than for a single action.
    for (size_t i = 0; i < recorder.done.size(); ++i)
        EXPECT_LE(recorder.done[i], recorder.totals[i]);
    EXPECT_EQ(recorder.done.back(), recorder.totals.back());
}

TEST_F(ArchiveActionsTest, SplitProgressClimbsSteadilyToItsWeight)
{
    const NamedBytes entries = largeEntries(64, 50000);
    put("data/old.k2p", test::oldLayoutArchive(entries));
    const std::string element = splitElement("data/old.k2p", quarters(entries));
    const auto manifest = load({element});
    // The manifest owns the action, so it has to stay alive as long as this reference is used.
    ManifestAction& action = *manifest->actions().front();
    // Read before the action runs, as the weight can change when the source is gone.
    const float weight = action.weight();
    ASSERT_EQ(weight, static_cast<float>(fs::file_size(game / "data/old.k2p")));

    RecordingListener listener;
    // Executing the action directly shows the reports inside it, which Manifest would turn into
    // progress of the whole installation.
    ASSERT_EQ(action.execute(InstallationContext{game.wstring(), work.wstring(), &listener}), 0);
    expectSteadyProgress(listener, weight);

    // Once the source is gone, checking the destinations is the work.
    fs::remove(game / "data/old.k2p");
    RecordingListener checking;
    ASSERT_EQ(action.execute(InstallationContext{game.wstring(), work.wstring(), &checking}), 0);
    // The weight is asked for after the run: it is now the size of the four destinations, no
    // longer that of the source.
    expectSteadyProgress(checking, action.weight());

    // With the source back in place the split is done again, although its destinations already
    // exist.
    put("data/old.k2p", test::oldLayoutArchive(entries));
    InstallationRecorder recorder;
    ASSERT_EQ(install({element}, &recorder), Manifest::INSTALL_OK);
    expectInstallationProgressEndingAtTheTotal(recorder);
}

TEST_F(ArchiveActionsTest, PackProgressChecksCopiesAndChecksAgainUpToItsWeight)
{
    const NamedBytes files = largeEntries(40, 50000);
    std::vector<Input> inputs;
    for (const auto& [name, content] : files) {
        put("loose/" + name, content);
        inputs.push_back({"loose/" + name, name, test::crcText(content)});
    }
    const std::string element = packElement("data/packed.k2p", test::crcText(currentLayout(files, {})), inputs);
    const auto manifest = load({element});
    ManifestAction& action = *manifest->actions().front();
    const float weight = action.weight();
    // That is 2000001. A float holds whole numbers exactly up to 16777216, so comparing for
    // equality is sound here.
    ASSERT_EQ(weight, 1.0f + 40.0f * 50000.0f);

    RecordingListener listener;
    ASSERT_EQ(action.execute(InstallationContext{game.wstring(), work.wstring(), &listener}), 0);

    expectSteadyProgress(listener, weight);
    // The lower bound is excluded and the upper included, so a report on a border counts once and
    // a report of 0 not at all.
    const auto within = [&](float low, float high) {
        return std::count_if(listener.done.begin(), listener.done.end(),
                             [&](float done) { return done > low * weight && done <= high * weight; });
    };
    // The first span, up to about 800000, is the check of the inputs, the second the copying and
    // the last fifth the check of the result. More than 50 reports in each show that no phase runs
    // silently.
    EXPECT_GT(within(0.0f, 0.4f), 50);
    EXPECT_GT(within(0.4f, 0.8f), 50);
    EXPECT_GT(within(0.8f, 1.0f), 50);

    // Otherwise the action would find its archive already done and return without any of the work
    // to report.
    fs::remove(game / "data/packed.k2p");
    InstallationRecorder recorder;
    ASSERT_EQ(install({element}, &recorder), Manifest::INSTALL_OK);
    expectInstallationProgressEndingAtTheTotal(recorder);
}

// --- Killed and run again ------------------------------------------------------------------

// Installs the manifest in a child process of the test and kills that
// process with SIGKILL at the given progress report, wherever the work is.
// Returns the child's wait status.
int installKilledAt(const fs::path& manifestFile, const fs::path& working, long killAt)
{
    // The child starts as a copy of the test with the same current directory, so the caller must
    // have entered the game directory of the run before.
    const pid_t child = ::fork();
    if (child == 0) {
        class Killer : public ManifestInstallationListener {
        public:
            explicit Killer(long at) : at_(at) {}
            void onInstallationProgress(float, float) override
            {
                // Reports count from 1, so 5 means the fifth. SIGKILL cannot be handled: no
                // destructor runs and no cleanup happens, and files stay as they are at that
                // moment.
                if (++reports_ == at_)
                    std::raise(SIGKILL);
            }

        private:
            long at_;
            long reports_ = 0;
        } killer(killAt);
        // An exception must not leave this block, or the child would carry on as a second copy of
        // the test program. Both exits skip destructors and exit handlers too, since the child's
        // copies of the fixture would remove the parent's sandbox.
        try {
            Manifest manifest;
            if (manifest.load(manifestFile))
                manifest.install(working.wstring(), &killer, nullptr);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    // Waiting here means that the child is gone before the caller starts the second run on the
    // same files. A child that was not killed ends with 0 or 2, which the caller can tell from a
    // signal.
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST_F(ArchiveActionsTest, SplitKilledHalfWayEndsOnTheRerunWithTheDestinationsOfAnUninterruptedRun)
{
    const NamedBytes entries = largeEntries(48, 40000);
    const std::string source = test::oldLayoutArchive(entries);
    const std::vector<Dest> dests = quarters(entries);
    // The source goes once it is split, as a publisher's manifest does it.
    const std::string manifestText =
        test::manifestXml({splitElement("data/old.k2p", dests), "<file action=\"remove\" name=\"data/old.k2p\"/>"});
    // Lies outside the game and work directories, so the reference and all killed runs share it.
    const fs::path manifestFile = sandbox.writeFile("manifest.xml", manifestText);

    // Each run gets a game and a work directory of its own, so nothing left by one kill can help
    // or disturb the next.
    const auto freshGame = [&](const std::string& name) {
        sandbox.writeFile(fs::path(name) / "game/data/old.k2p", source);
        fs::create_directories(sandbox / name / "work");
        return sandbox / name;
    };
    const fs::path reference = freshGame("reference");
    InstallationRecorder counted;
    {
        // In a block of its own, so the current directory is given back before the killed runs set
        // theirs.
        const test::ScopedCurrentDirectory inReference(reference / "game");
        Manifest manifest;
        ASSERT_TRUE(manifest.load(manifestFile));
        ASSERT_EQ(manifest.install((reference / "work").wstring(), &counted, nullptr), Manifest::INSTALL_OK);
    }
    // The count of the undisturbed run places the kills. This relies on equal input giving equal
    // numbers of reports.
    const long reports = static_cast<long>(counted.done.size());
    // With 1000 reports the kills come at 5, 400, 750, 999 and 1000. A minimum of 100 keeps the
    // five points apart and in this order.
    ASSERT_GT(reports, 100);

    // Early in the first destination, inside the second and third, at the
    // end of the split, after the removal.
    for (const long killAt : {5L, reports * 2 / 5, reports * 3 / 4, reports - 1, reports}) {
        SCOPED_TRACE("killed at report " + std::to_string(killAt) + " of " + std::to_string(reports));
        const fs::path run = freshGame("killed" + std::to_string(killAt));
        const test::ScopedCurrentDirectory inRun(run / "game");

        const int status = installKilledAt(manifestFile, run / "work", killAt);
        // The signal number has a meaning only if the child was ended by a signal, so that is
        // asked first.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // At the last two points the split has finished and all destinations are in place, so the
        // check would fail there.
        if (killAt < reports - 1) {
            // Really half way: some destination is not there yet.
            EXPECT_FALSE(std::all_of(dests.begin(), dests.end(), [&](const Dest& d) {
                return fs::exists(run / "game" / d.path)
                    && test::readFile(run / "game" / d.path) == test::readFile(reference / "game" / d.path);
            }));
        }

        // A new object on the same two directories, as when the updater is started again: it has
        // only what the killed run left on disk to go by.
        Manifest manifest;
        ASSERT_TRUE(manifest.load(manifestFile));
        // After a kill at the last report the source is already gone. The split then has to accept
        // the destinations by their CRC, and removing a file that is not there has to succeed.
        ASSERT_EQ(manifest.install((run / "work").wstring(), nullptr, nullptr), Manifest::INSTALL_OK);

        for (const Dest& d : dests)
            EXPECT_TRUE(test::readFile(run / "game" / d.path) == test::readFile(reference / "game" / d.path)) << d.path;
        EXPECT_FALSE(fs::exists(run / "game/data/old.k2p"));
    }
}

} // namespace
} // namespace Vantor
