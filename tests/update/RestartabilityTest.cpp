// An installation killed at any moment, or cut off from the network, and
// run again must end with exactly the files of an uninterrupted one. The
// installation runs in a real process (vantor_install_driver) against nginx
// or the fault server, over a patch chain with adds, a delta, a move, a
// removal and a component registration.
#include "CheckSumToolkit.h"
#include "support/ChildProcess.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/PatchBuilder.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace fs = boost::filesystem;
using namespace Vantor;

namespace {

using Tree = std::map<std::string, std::string>;

// Every file below the game directory but the updater's own working files.
Tree snapshot(const fs::path& game)
{
    // Maps each relative path to its content. Directories end in a slash and have empty content,
    // so comparing two trees also finds a leftover or missing empty directory.
    Tree tree;
    for (fs::recursive_directory_iterator it(game), end; it != end; ++it) {
        const std::string relative = it->path().lexically_relative(game).generic_string();
        if (relative == "_vantor" || relative == "vantor.xml") {
            // Skipping the entry alone would still let the iterator descend into _vantor and
            // record the files below it.
            it.disable_recursion_pending();
            continue;
        }
        // symlink_status looks at the link itself, so a symbolic link counts as neither a file nor
        // a directory and is left out.
        if (fs::is_regular_file(it->symlink_status()))
            tree[relative] = test::readFile(it->path());
        else if (fs::is_directory(it->symlink_status()))
            tree[relative + "/"] = "";
    }
    return tree;
}

// Gives size and checksum in place of content, since some of the files hold hundreds of thousands
// of random bytes.
std::string describe(const Tree& tree)
{
    std::ostringstream text;
    for (const auto& [name, content] : tree)
        text << name << " (" << content.size() << " bytes, crc " << test::crcText(content) << ")\n";
    return text.str();
}

// status is the driver's exit code, or the negated signal number when a signal ended it, so a
// killed run shows -SIGKILL. output collects the lines the driver printed, among them the report
// count of a successful run.
struct DriverRun {
    std::optional<int> status;
    std::string output;
};

// Each test starts a server on www, publishes the chain with that server's address, takes an
// undisturbed installation as reference and then disturbs others. Two game directories can be
// compared by content because the test data comes from constant seeds.
class RestartabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        big = test::randomBytes(600000, 11);
        bigNew = big;
        // Replaces 300 bytes at 1000, 71000 and so on up to 561000, nine places in all, without
        // changing the length. Most of the file stays equal to the old one, which gives the delta
        // something to reuse.
        for (size_t at = 1000; at < bigNew.size(); at += 70000)
            bigNew.replace(at, 300, test::randomBytes(300, static_cast<uint32_t>(at)));
        bigNew += test::randomBytes(5000, 12);
        more = test::randomBytes(250000, 13);
        // Has to come last, because the delta is computed from the finished big and bigNew.
        writeDelta();
    }

    // The chain every test publishes: nothing -> 1.0 in two archives, then
    // 1.0 -> 1.1 with a delta, a move, a removal, an add and a registration.
    void publish(const std::string& archiveBase, const std::map<std::string, std::string>& queries = {})
    {
        // A query asks the fault server for a fault on one archive: drop_after=150000 for a1.zip
        // gives a URL ending in /a1.zip?drop_after=150000. Archives without an entry keep their
        // plain URL.
        const auto location = [&](const std::string& name) {
            const auto query = queries.find(name);
            return archiveBase + "/" + name + (query == queries.end() ? "" : "?" + query->second);
        };
        const auto add = [](const std::string& name, const std::string& content) {
            return "<file action=\"add\" nameFrom=\"" + name + "\" nameTo=\"" + name + "\" crc=\""
                + test::crcText(content) + "\"/>";
        };
        // The returned archive carries the checksum and sizes that the definitions file must
        // state, so the archives are written before the XML.
        const PatchArchive first = test::writePatchArchive(
            www / "a1.zip",
            test::manifestXml({add("data/big.bin", big), add("data/keep.txt", "keep"), add("old/name.txt", "name")}),
            {{"data/big.bin", big}, {"data/keep.txt", "keep"}, {"old/name.txt", "name"}});
        // The two .tmp files, one at the top and one in a nested directory, are there for the
        // wildcard removal of the next patch.
        const PatchArchive second = test::writePatchArchive(
            www / "a2.zip",
            test::manifestXml({add("data/more.bin", more), add("garbage.tmp", "g"), add("sub/deep/x.tmp", "x")}),
            {{"data/more.bin", more}, {"garbage.tmp", "g"}, {"sub/deep/x.tmp", "x"}});
        // The checksum of the patch action is that of bigNew, the file after the delta is applied,
        // not that of the delta. The move takes its source from the first archive, so this patch
        // depends on both archives before it.
        const PatchArchive third = test::writePatchArchive(
            www / "b.zip",
            test::manifestXml({"<file action=\"patch\" nameFrom=\"big.vcdiff\" nameTo=\"data/big.bin\" crc=\""
                                   + test::crcText(bigNew) + "\"/>",
                               "<file action=\"move\" nameFrom=\"old/name.txt\" nameTo=\"new/name.txt\" "
                               "optional=\"true\"/>",
                               "<file action=\"remove\" name=\"*.tmp\" regexp=\"true\"/>", add("data/added.txt", "added"),
                               "<file action=\"registerComponent\" name=\"extra\" version=\"1.1\"/>"}),
            {{"big.vcdiff", delta}, {"data/added.txt", "added"}});

        std::ostringstream xml;
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
            << "<binary os=\"Linux\" version=\"2.13.2636\" url=\"http://127.0.0.1/vantor\"/></binaries></updater>"
            << "<game><version>1.1</version><components><component name=\"base\" optional=\"false\">"
            << patchElement("empty", "1.0", {{first, location("a1.zip")}, {second, location("a2.zip")}})
            << patchElement("1.0", "1.1", {{third, location("b.zip")}}) << "</component></components></game></update>\n";
        // The planner asks for one file per version it passes through, so the same definitions,
        // holding both patches, are published under the starting, middle and final version.
        for (const char* version : {"0.0", "1.0", "1.1"})
            sandbox.writeFile("www/updater/kelto2_" + std::string(version) + ".xml", xml.str());
    }

    // Builds one patch with its archives in the given order, taking checksum, size and entry count
    // from the archives as written, so they cannot drift from the files on the server.
    static std::string patchElement(const std::string& from, const std::string& to,
                                    const std::vector<std::pair<PatchArchive, std::string>>& archives)
    {
        std::ostringstream xml;
        xml << "<patch v1=\"" << from << "\" v2=\"" << to << "\" v2Size=\"2000000\">";
        for (const auto& [archive, url] : archives)
            xml << "<file crc=\"" << CheckSumToolkit::crcToString(archive.crc) << "\" size=\"" << archive.size
                << "\" uncompressedSize=\"" << archive.uncompressedSize << "\" entries=\"" << archive.entries
                << "\"><path>" << url << "</path></file>";
        return xml.str() + "</patch>";
    }

    // Needs the xdelta3 program on the path. It encodes delta/new against delta/old as the source,
    // and the resulting bytes go into the third archive as big.vcdiff.
    void writeDelta()
    {
        const fs::path work = sandbox / "delta";
        fs::create_directories(work);
        sandbox.writeFile("delta/old", big);
        sandbox.writeFile("delta/new", bigNew);
        const std::string command = "xdelta3 -e -f -s " + (work / "old").string() + " " + (work / "new").string() + " "
            + (work / "out").string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        delta = test::readFile(work / "out");
    }

    // A game directory as the player has it before the first installation.
    fs::path freshGame(const std::string& name)
    {
        const fs::path game = sandbox / name;
        // Clears what an earlier run left under the same name, so each installation starts from
        // nothing but user.cfg. No patch mentions that file, and since snapshots include it,
        // losing or changing it fails the comparison.
        fs::remove_all(game);
        sandbox.writeFile(name + "/user.cfg", "the player's own settings");
        return game;
    }

    // Runs the driver once on the directory as it stands, without resetting it, which is what lets
    // a second call continue an interrupted installation. killAfter makes the driver kill itself
    // at a progress report, and 0 leaves the option out; killAt kills it from here, that long
    // after its start.
    DriverRun drive(const fs::path& game, const std::string& updateUrl, long killAfter = 0,
              std::optional<std::chrono::milliseconds> killAt = {})
    {
        std::vector<std::string> arguments = {"--game", game.string(), "--update-url", updateUrl, "--log",
                                              (sandbox / "driver.log").string()};
        if (killAfter > 0) {
            arguments.push_back("--kill-after");
            arguments.push_back(std::to_string(killAfter));
        }
        test::ChildProcess driver(VANTOR_INSTALL_DRIVER_PATH, arguments, {});
        if (killAt) {
            std::this_thread::sleep_for(*killAt);
            driver.kill(SIGKILL);
        }
        DriverRun run;
        // The output is read before waiting for the exit, so the driver cannot get stuck on a full
        // pipe.
        while (const auto line = driver.readLine(std::chrono::seconds(60)))
            run.output += *line + "\n";
        run.status = driver.wait(std::chrono::seconds(60));
        return run;
    }

    // The tree and the report count of an installation nothing disturbs.
    std::pair<Tree, long> reference(const std::string& updateUrl)
    {
        const fs::path game = freshGame("reference");
        const DriverRun run = drive(game, updateUrl);
        EXPECT_EQ(run.status, 0) << test::readFile(sandbox / "driver.log");
        long reports = 0;
        // The text "reports " is eight characters long, so the number starts right behind it:
        // "reports 57" gives 57.
        std::istringstream(run.output.substr(run.output.find("reports ") + 8)) >> reports;
        return {snapshot(game), reports};
    }

    test::TestSandbox sandbox;
    fs::path www = sandbox / "www";
    std::string big, bigNew, more, delta;
};

TEST_F(RestartabilityTest, AnInstallationKilledAtAnyMomentFinishesIdenticallyWhenRunAgain)
{
    test::NginxServer nginx(www);
    // The server comes first because its address is written into the definitions file.
    publish(nginx.url(""));
    const auto [expected, reports] = reference(nginx.url("/updater/"));
    // These checks make sure the reference is worth comparing with: there are enough reports to
    // spread the kills over, the delta was applied, the removal and the move took place, and the
    // extra component was registered. Without them, two equally incomplete trees would pass as
    // equal.
    ASSERT_GT(reports, 20);
    ASSERT_EQ(expected.at("data/big.bin"), bigNew);
    ASSERT_EQ(expected.count("garbage.tmp") + expected.count("old/name.txt"), 0u);
    ASSERT_THAT(expected.at("vantorComponents.xml"), ::testing::HasSubstr("extra"));

    // Every early report, then points spread over the whole run.
    std::vector<long> killPoints = {1, 2, 3, 4, 5};
    // With 200 reports the step is 5, giving 6, 11 and so on up to 196. Below 40 reports the
    // division yields 0, and the lower bound of 1 keeps the loop moving.
    for (long point = 6; point < reports; point += std::max(1L, reports / 40))
        killPoints.push_back(point);
    killPoints.push_back(reports - 1);
    for (long point : killPoints) {
        SCOPED_TRACE("killed at report " + std::to_string(point) + " of " + std::to_string(reports));
        const fs::path game = freshGame("killed");
        const DriverRun killed = drive(game, nginx.url("/updater/"), point);
        // A run may make fewer reports than the reference did and finish before the chosen point,
        // so a normal exit is accepted as well.
        EXPECT_TRUE(killed.status == -SIGKILL || killed.status == 0);
        // The directory is deliberately not made fresh here: the second run has to cope with
        // whatever the killed one left.
        const DriverRun again = drive(game, nginx.url("/updater/"));
        ASSERT_EQ(again.status, 0) << test::readFile(sandbox / "driver.log");
        const Tree result = snapshot(game);
        ASSERT_EQ(result, expected) << "got\n" << describe(result) << "expected\n" << describe(expected);
    }
}

TEST_F(RestartabilityTest, AnInstallationKilledFromOutsideFinishesIdenticallyWhenRunAgain)
{
    test::NginxServer nginx(www);
    publish(nginx.url(""));
    const auto started = std::chrono::steady_clock::now();
    const Tree expected = reference(nginx.url("/updater/")).first;
    // The time also covers preparing the directory and taking the snapshot, so it is somewhat
    // longer than the installation itself, and a late moment may fall after the driver has
    // finished.
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

    // Moments a report never falls on: inside actions, between a removal
    // and a rename, while files are written.
    std::mt19937 random(2026);
    // The seed is constant but the upper bound is measured, so the moments still shift with the
    // speed of the machine.
    std::uniform_int_distribution<long> moment(0, duration.count());
    for (int attempt = 0; attempt < 12; ++attempt) {
        const std::chrono::milliseconds killAt(moment(random));
        SCOPED_TRACE("killed after " + std::to_string(killAt.count()) + " ms");
        const fs::path game = freshGame("killed");
        // The outcome is not checked, because the driver may have been killed or may have finished
        // already; what counts is the run after it.
        drive(game, nginx.url("/updater/"), 0, killAt);
        const DriverRun again = drive(game, nginx.url("/updater/"));
        ASSERT_EQ(again.status, 0) << test::readFile(sandbox / "driver.log");
        ASSERT_EQ(snapshot(game), expected);
    }
}

TEST_F(RestartabilityTest, AnArchiveCutOffMidwayResumesFromItsPartialFile)
{
    test::FaultServer server(www);
    publish(server.url(""));
    const Tree expected = reference(server.url("/updater/")).first;

    // Publishes the same chain again, now with faults, after the reference was taken without them.
    // The expected tree stays valid because the contents are the same.
    publish(server.url(""), {{"a1.zip", "drop_after=150000"}, {"b.zip", "drop_after=4000"}});
    // Drops the requests of the reference installation, which fetched a1.zip too and would
    // otherwise be counted among the ranges below.
    server.clearRequests();
    const fs::path game = freshGame("cut");
    int runs = 0;
    DriverRun run;
    // Each pass continues in the same directory, so partial downloads carry over. The limit of 20
    // ends the loop if an installation makes no progress.
    do {
        run = drive(game, server.url("/updater/"));
        ++runs;
    } while (run.status != 0 && runs < 20);
    ASSERT_EQ(run.status, 0) << test::readFile(sandbox / "driver.log");
    // a1.zip holds 600000 random bytes that do not compress, so pieces of 150000 need at least
    // four requests, and the archive's own overhead calls for one more.
    EXPECT_GT(runs, 3) << "every cut makes a run fail";
    EXPECT_EQ(snapshot(game), expected);

    std::vector<std::string> ranges;
    for (const auto& request : server.requests()) {
        // The path is compared without the query, so the requests match although their URL carries
        // drop_after.
        if (request.path == "/a1.zip")
            ranges.push_back(request.header("range"));
    }
    ASSERT_GE(ranges.size(), 4u);
    // The first request has no range because nothing is on disk yet. Each later one starts where
    // the last was cut: after 150000 bytes, then after twice as many. A download started over
    // would send an empty range again.
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1], "bytes=150000-");
    EXPECT_EQ(ranges[2], "bytes=300000-");
}

} // namespace
