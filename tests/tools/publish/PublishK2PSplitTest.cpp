// An older-layout game archive replaced by current-layout archives made of
// its entries becomes one splitArchive action, but only when the updater's
// split reproduces the new archives exactly; otherwise they are added. Both
// install byte for byte.
#include "PublishTestSupport.h"
#include "support/K2PFiles.h"
#include "support/NginxServer.h"

#include "archive/k2p/K2PWriter.h"
#include "core/TextConversion.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

namespace fs = boost::filesystem;
using namespace Vantor;
using namespace Vantor::test;

namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

// Writes the entries in the given order and then the properties. A failed ASSERT leaves only this
// helper, not the test that called it.
void writeCurrentLayout(const fs::path& path, const NamedBytes& entries, const Properties& properties)
{
    // The data directory of 1.1 doesn't exist yet when the first archive is written, since the
    // release tree has only put readme.txt at the top.
    fs::create_directories(path.parent_path());
    K2PWriter writer;
    ASSERT_TRUE(writer.open(path, true));
    for (const auto& [name, bytes] : entries) {
        ASSERT_TRUE(writer.beginEntry(utf8ToWide(name)));
        ASSERT_TRUE(writer.writeData(bytes.data(), bytes.size()));
        ASSERT_TRUE(writer.endEntry());
    }
    for (const auto& [key, value] : properties)
        writer.addProperty(utf8ToWide(key), utf8ToWide(value));
    ASSERT_TRUE(writer.close());
}

struct SplitCase {
    // Also becomes the test's name, so it must be unique and consist of letters, digits and
    // underscores.
    const char* label;
    std::string firstEntryBytes; // what the new first archive holds for entry "maps/a.map"
    Properties firstProperties;
    bool split; // whether the publisher may split
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of SplitCase.
// Without it a failure would print the raw contents of the struct.
void PrintTo(const SplitCase& value, std::ostream* stream) { *stream << value.label; }

class PublishK2PSplitTest : public ::testing::TestWithParam<SplitCase> {};

// Shared by the old archive and the cases below, so that a case can offer exactly the bytes the
// split would copy.
const std::string kMapA = randomBytes(9000, 21);

TEST_P(PublishK2PSplitTest, SplitOnlyWhenItReproducesTheNewArchives)
{
    TestSandbox sandbox;
    ReleaseTree releases(sandbox / "releases");
    const std::string mapB = randomBytes(5000, 22);
    const std::string sound = randomBytes(7000, 23);
    // One old archive holds all three entries. In 1.1 the two maps go to part1.k2p and the sound
    // to part2.k2p.
    releases.write("base", "1.0", "data/old.k2p",
                   oldLayoutArchive({{"sounds/s.ogg", sound}, {"maps/a.map", kMapA}, {"maps/b.map", mapB}}));
    releases.write("base", "1.0", "readme.txt", "1.0");
    // Written after 1.0 is published: the publisher refuses a release
    // directory its project does not list.
    const auto writeVersion11 = [&] {
        releases.write("base", "1.1", "readme.txt", "1.1");
        // Only this archive varies between the cases. part2.k2p is always the same, yet it is
        // added too when part1.k2p rules out the split.
        writeCurrentLayout(releases.root() / "base/1.1/data/part1.k2p",
                           {{"maps/a.map", GetParam().firstEntryBytes}, {"maps/b.map", mapB}},
                           GetParam().firstProperties);
        writeCurrentLayout(releases.root() / "base/1.1/data/part2.k2p", {{"sounds/s.ogg", sound}}, {});
    };

    NginxServer server(sandbox / "www");
    const fs::path game = sandbox / "game";
    // Publishes and then installs into the same game directory, so the second call updates the
    // installation that the first one made.
    const auto publish = [&](const std::string& versions) {
        releases.writeProject(versions, "<component name=\"base\" optional=\"false\"/>");
        const RunResult result = runPublisher({"--releases", releases.root().string(), "--out", (sandbox / "www").string(),
                                               "--base-url", server.url("/")});
        ASSERT_EQ(result.status, 0) << result.err;
        std::string log;
        ASSERT_TRUE(runInstallation(game, server.url("/games/kelto2/updater/1.2/"), &log)) << log;
    };
    publish("1.0");
    writeVersion11();
    publish("1.0 1.1");
    EXPECT_EQ(snapshot(game, true), snapshot(releases.root() / "base" / "1.1"));

    // A name may occur twice, so its actions are joined in manifest order: splitArchive followed
    // by remove gives "splitArchive,remove".
    std::map<std::string, std::string> actions; // by name, in order
    for (const ManifestLine& line : manifestOf(sandbox / "www/games/kelto2/patches/base/base_1.0_1.1.zip"))
        actions[line.name] += (actions[line.name].empty() ? "" : ",") + line.action;
    const bool split = GetParam().split;
    // The old archive is absent from 1.1 and goes in either case, but after a split, which still
    // has to read it. The new archives then have no lines of their own, because the split writes
    // them.
    EXPECT_EQ(actions["data/old.k2p"], split ? "splitArchive,remove" : "remove");
    EXPECT_EQ(actions["data/part1.k2p"], split ? "" : "add");
    EXPECT_EQ(actions["data/part2.k2p"], split ? "" : "add");
}

// The second case keeps the length of 9000 bytes, so the size alone can't tell the entries apart.
// The third keeps the bytes of the first and differs only in its properties.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublishK2PSplitTest,
    ::testing::Values(SplitCase{"entries_and_link_as_the_split_writes_them", kMapA, {{"link", "data/part2.k2p"}}, true},
                      SplitCase{"an_entry_whose_bytes_changed", randomBytes(9000, 24), {}, false},
                      SplitCase{"a_property_the_split_leaves_out", kMapA, {{"comment", ""}}, false}),
    [](const ::testing::TestParamInfo<SplitCase>& paramInfo) { return std::string(paramInfo.param.label); });

} // namespace
