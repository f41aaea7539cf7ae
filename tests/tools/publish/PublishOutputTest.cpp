// The output directory: a publication replaces only a tree it wrote itself
// (or any tree with --replace), and ends by naming the address a Vantor
// build reads and the build settings that match it.
#include "PublishTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <sstream>

namespace fs = boost::filesystem;
using namespace Vantor::test;

namespace {

// Each test gets its own sandbox holding a small release tree and a path for the output, so no
// test sees what another one published. The output directory is not created here, because whether
// it exists and what it holds is what the tests vary.
class PublishOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One required component in one version is the smallest input that still gives a
        // definitions file for the empty installation, mygame_0.0.xml, and one for the version
        // itself, mygame_1.0.xml.
        releases.writeProject("1.0", "<component name=\"base\" optional=\"false\"/>", "mygame");
        releases.write("base", "1.0", "data/file.txt", "base 1.0");
    }

    // The options go after the fixed arguments, so a test passes just what differs from a plain
    // publication. The exit status is returned rather than checked, since some tests expect a
    // refusal.
    RunResult publish(const fs::path& out, const std::vector<std::string>& options = {},
                      const std::string& baseUrl = "http://127.0.0.1:8080")
    {
        std::vector<std::string> arguments = {"--releases", releases.root().string(), "--out", out.string(),
                                              "--base-url", baseUrl};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runPublisher(arguments);
    }

    // Members are initialised in the order of their declaration, and both the release tree and the
    // output path are built from the sandbox, so it has to stay first.
    TestSandbox sandbox;
    ReleaseTree releases{sandbox / "releases"};
    fs::path www = sandbox / "www";
};

TEST_F(PublishOutputTest, ADirectoryItDidNotWriteIsReplacedOnlyWithReplace)
{
    sandbox.writeFile("www/index.html", "someone's site");
    // Taken before the refused run, so that the comparison below shows a file that was removed,
    // changed or added by it.
    const Files foreign = snapshot(www);
    const RunResult refused = publish(www);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "vantor-publish: --out " + www.string() +
                               " holds files vantor-publish did not write (it has no .vantor-publish): publishing "
                               "replaces the whole directory, so choose a new or empty one, or add --replace to "
                               "replace it anyway\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(snapshot(www), foreign);

    // The same directory again, now with consent: the foreign page has to be gone, since the tree
    // is replaced and not merged into.
    const RunResult replaced = publish(www, {"--replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_FALSE(fs::exists(www / "index.html"));
    EXPECT_THAT(readFile(www / ".vantor-publish"), ::testing::HasSubstr("vantor-publish"));
    EXPECT_TRUE(fs::exists(www / "games/mygame/updater/1.2/mygame_1.0.xml"));

    // Its own tree, with a file added since: replaced without asking.
    sandbox.writeFile("www/stale.txt", "from before");
    // No --replace this time. The marker left by the previous run is enough, and stale.txt goes
    // although the publisher never wrote it.
    const RunResult again = publish(www);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(www / "stale.txt"));
    EXPECT_TRUE(fs::exists(www / ".vantor-publish"));
}

TEST_F(PublishOutputTest, AnEmptyOrMissingDirectoryIsPublishedInto)
{
    for (const char* name : {"empty", "missing"}) {
        SCOPED_TRACE(name);
        const fs::path out = sandbox / name;
        // The directory is created for the first name alone; for "missing" the publisher has to
        // create it itself.
        if (std::string(name) == "empty")
            fs::create_directories(out);
        const RunResult result = publish(out);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::exists(out / ".vantor-publish"));
        EXPECT_TRUE(fs::exists(out / "games/mygame/updater/1.2/mygame_0.0.xml"));
    }
}

// The marker is a file of the tree; a directory of that name marks nothing.
TEST_F(PublishOutputTest, AMarkerThatIsNotAFileDoesNotMakeATreeItsOwn)
{
    fs::create_directories(www / ".vantor-publish");
    sandbox.writeFile("www/index.html", "someone's site");
    // The refusal is the same status 2 as for a tree without a marker, and the page must still be
    // there afterwards.
    EXPECT_EQ(publish(www).status, 2);
    EXPECT_TRUE(fs::exists(www / "index.html"));
}

struct ClosingCase {
    const char* label;
    std::string baseUrl;
    std::vector<std::string> options;
    std::string lines; // the last two lines of standard output
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in failure
// messages instead of the bytes of the struct.
void PrintTo(const ClosingCase& value, std::ostream* stream) { *stream << value.label; }

const std::string kNames = "-DVANTOR_GAME_INTERNAL_NAME=mygame -DVANTOR_GAME_NAME=\"<the name players see>\"";
// Built from kNames, as the table below is built from both strings. Objects of one source file are
// initialised in the order of their definition, so these must stay above the table.
const std::string kNoSetting =
    "no build setting makes Vantor read this address: build Vantor with " + kNames +
    " and its UPDATE_URL changed to the address above\n";

const std::vector<ClosingCase> kClosingCases = {
    {"default_layout", "http://127.0.0.1:8080", {},
     "Vantor reads http://127.0.0.1:8080/games/mygame/updater/1.2/\n"
     "build Vantor with: -DVANTOR_DOWNLOAD_HOST=127.0.0.1:8080 " + kNames + "\n"},
    {"default_layout_quiet_and_slash", "http://updates.example/", {"--quiet"},
     "Vantor reads http://updates.example/games/mygame/updater/1.2/\n"
     "build Vantor with: -DVANTOR_DOWNLOAD_HOST=updates.example " + kNames + "\n"},
    {"default_updater_path_given", "http://127.0.0.1:8080", {"--updater-path", "games/mygame/updater/1.2/"},
     "Vantor reads http://127.0.0.1:8080/games/mygame/updater/1.2/\n"
     "build Vantor with: -DVANTOR_DOWNLOAD_HOST=127.0.0.1:8080 " + kNames + "\n"},
    {"https", "https://updates.example", {},
     "Vantor reads https://updates.example/games/mygame/updater/1.2/\n"
     "build Vantor with: -DVANTOR_DOWNLOAD_SCHEME=https -DVANTOR_DOWNLOAD_HOST=updates.example " + kNames + "\n"},
    {"base_url_with_a_path", "http://127.0.0.1:8080/mirror", {"--quiet"},
     "Vantor reads http://127.0.0.1:8080/mirror/games/mygame/updater/1.2/\n" + kNoSetting},
    {"other_updater_path", "http://127.0.0.1:8080", {"--updater-path", "updates/mygame"},
     "Vantor reads http://127.0.0.1:8080/updates/mygame/\n" + kNoSetting},
};

class PublishClosingLinesTest : public PublishOutputTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(PublishClosingLinesTest, NameTheAddressVantorReadsAndTheSettingsThatMatchIt)
{
    const RunResult result = publish(www, GetParam().options, GetParam().baseUrl);
    ASSERT_EQ(result.status, 0) << result.err;
    const size_t summary = result.out.find("published mygame 1.0: ");
    ASSERT_NE(summary, std::string::npos) << result.out;
    // All that follows the summary line is compared, so an extra line at the end fails as surely
    // as a missing one. The summary itself is found by its beginning, because the rest of that
    // line is not this test's concern.
    EXPECT_EQ(result.out.substr(result.out.find('\n', summary) + 1), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, PublishClosingLinesTest, ::testing::ValuesIn(kClosingCases),
                         [](const ::testing::TestParamInfo<ClosingCase>& paramInfo) {
                             // The label becomes part of the test's name, where GoogleTest accepts
                             // letters, digits and underscores and wants each name once; a new
                             // case needs a label that keeps to this.
                             return std::string(paramInfo.param.label);
                         });

} // namespace
