// Bad input is refused with one line on standard error and exit status 2,
// and nothing is written: neither a new output tree nor a change to an
// existing one.
#include "PublishTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <functional>

namespace fs = boost::filesystem;
using namespace Vantor::test;

namespace {

struct BadInput {
    const char* label;
    // Spoils a good release tree or adds arguments; returns the extra arguments.
    std::function<std::vector<std::string>(ReleaseTree&, TestSandbox&)> spoil;
    const char* message; // a part of the error line
};

const std::string kComponents = "<component name=\"base\" optional=\"false\"/>"
                                "<component name=\"extra\" optional=\"true\" condition=\"lang=='fr'\"/>";

std::vector<std::string> none() { return {}; }

const std::vector<BadInput> kBadInputs = {
    {"no project file", [](ReleaseTree& r, TestSandbox&) { fs::remove(r.root() / "project.xml"); return none(); },
     "no project file"},
    {"project file not XML",
     [](ReleaseTree&, TestSandbox& s) { s.writeFile("releases/project.xml", "<project game="); return none(); },
     "cannot read"},
    {"version missing after a component's start",
     [](ReleaseTree& r, TestSandbox&) { fs::remove_all(r.root() / "extra" / "1.2"); return none(); },
     "missing"},
    {"versions out of order",
     [](ReleaseTree& r, TestSandbox&) { r.writeProject("1.0 1.2 1.1", kComponents); return none(); },
     "increasing order"},
    {"version listed twice",
     [](ReleaseTree& r, TestSandbox&) { r.writeProject("1.0 1.1 1.1.0 1.2", kComponents); return none(); },
     "listed twice"},
    {"not a version", [](ReleaseTree& r, TestSandbox&) { r.writeProject("1.0 1.1 latest", kComponents); return none(); },
     "not a version"},
    {"unknown option", [](ReleaseTree&, TestSandbox&) { return std::vector<std::string>{"--fast"}; }, "unknown option"},
    {"link leading outside the releases",
     [](ReleaseTree& r, TestSandbox& s) {
         s.writeFile("outside.txt", "secret");
         fs::create_symlink(s / "outside.txt", r.root() / "base" / "1.1" / "link.txt");
         return none();
     },
     "outside the release directory"},
    {"name with a backslash",
     [](ReleaseTree& r, TestSandbox&) { r.write("base", "1.1", "data\\file.txt", "x"); return none(); },
     "backslash"},
    {"deprecated version not listed",
     [](ReleaseTree&, TestSandbox&) { return std::vector<std::string>{"--deprecated", "1.5"}; },
     "not one of the project's versions"},
    {"newest version deprecated",
     [](ReleaseTree&, TestSandbox&) { return std::vector<std::string>{"--deprecated", "1.2"}; }, "newest version"},
    {"sign key that is not a key",
     [](ReleaseTree&, TestSandbox& s) {
         return std::vector<std::string>{"--sign-key", s.writeFile("bad.key", "not a key\n").string()};
     },
     "not a minisign secret key"},
    {"missing sign key",
     [](ReleaseTree&, TestSandbox& s) { return std::vector<std::string>{"--sign-key", (s / "none.key").string()}; },
     "cannot read the sign key"},
    {"updater without key",
     [](ReleaseTree&, TestSandbox& s) {
         return std::vector<std::string>{"--updater", s.writeFile("Vantor", "program").string(), "--updater-version",
                                         "2.14"};
     },
     "needs --sign-key"},
    {"updater build under another name",
     [](ReleaseTree&, TestSandbox& s) {
         return std::vector<std::string>{"--updater", s.writeFile("build/vantor-2.14", "program").string(),
                                         "--updater-version", "2.14", "--sign-key",
                                         s.writeFile("unread.key", "never read\n").string()};
     },
     "must be named Vantor"},
    {"bad component name",
     [](ReleaseTree& r, TestSandbox&) {
         r.writeProject("1.0 1.1 1.2", "<component name=\"../base\" optional=\"false\"/>");
         return none();
     },
     "component name"},
};

void PrintTo(const BadInput& value, std::ostream* stream) { *stream << value.label; }

class PublishInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(PublishInputTest, IsRefusedWithExitStatusTwoAndNothingWritten)
{
    TestSandbox sandbox;
    ReleaseTree releases(sandbox / "releases");
    releases.writeProject("1.0 1.1 1.2", kComponents);
    for (const char* version : {"1.0", "1.1", "1.2"})
        releases.write("base", version, "data/file.txt", std::string("base ") + version);
    for (const char* version : {"1.1", "1.2"})
        releases.write("extra", version, "extra.txt", std::string("extra ") + version);
    const std::vector<std::string> extra = GetParam().spoil(releases, sandbox);

    std::vector<std::string> arguments = {"--releases", releases.root().string(), "--out", (sandbox / "www").string(),
                                          "--base-url", "http://127.0.0.1:1"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const RunResult fresh = runPublisher(arguments);
    EXPECT_EQ(fresh.status, 2) << fresh.err;
    EXPECT_THAT(fresh.err, ::testing::HasSubstr(GetParam().message));
    EXPECT_EQ(std::count(fresh.err.begin(), fresh.err.end(), '\n'), 1) << fresh.err;
    EXPECT_EQ(fresh.out, "");
    EXPECT_FALSE(fs::exists(sandbox / "www"));

    sandbox.writeFile("www/served.txt", "served");
    const RunResult existing = runPublisher(arguments);
    EXPECT_EQ(existing.status, 2) << existing.err;
    EXPECT_EQ(snapshot(sandbox / "www"), (Files{{"served.txt", "served"}}));
    for (fs::directory_iterator it(sandbox.path()), end; it != end; ++it)
        EXPECT_NE(it->path().filename().string().front(), '.') << it->path();
}

INSTANTIATE_TEST_SUITE_P(BadInputs, PublishInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                             std::string name = info.param.label;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(PublishCommandLine, MissingRequiredOptionsAreRefusedAndHelpIsShown)
{
    const RunResult missing = runPublisher({"--out", "/nonexistent/www"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, ::testing::HasSubstr("required"));
    const RunResult help = runPublisher({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, ::testing::HasSubstr("--releases"));
}

} // namespace
