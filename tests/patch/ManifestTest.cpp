/*
 * Each test writes a manifest as XML into a sandbox, loads it and, in most cases, installs it,
 * then looks at the return code, the progress reports, the log, the files and the registered
 * components. The work directory holds the manifest and the files to add, and game is the
 * installation they go into. The listener and the port passed to install may both be null when no
 * action needs them. The last test leaves Manifest aside and reads single attributes through
 * ManifestXml.
 */
#include "patch/Manifest.h"

#include "core/TextConversion.h"
#include "patch/InstallerPort.h"
#include "patch/ManifestAction.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestInstallationListener.h"
#include "patch/ManifestXml.h"
#include "support/LogCapture.h"
#include "support/PatchBuilder.h"
#include "support/TestSandbox.h"
#include "support/UpdateManagerSandbox.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/UpdateManager.h"

#include <boost/filesystem/operations.hpp>
#include <tinyxml2.h>

#include <gmock/gmock.h>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

// Keeps the reports in order of arrival, so a test can match the whole sequence and not just its
// end.
class ProgressRecorder : public ManifestInstallationListener {
public:
    void onInstallationProgress(float doneWeight, float totalWeight) override
    {
        reports.emplace_back(doneWeight, totalWeight);
    }
    std::vector<std::pair<float, float>> reports;
};

// The port as a component's update process gives it: registrations go to
// the update manager.
class ManagerPort : public InstallerPort {
public:
    bool registerComponent(const std::wstring& name, const Version& version) override
    {
        return UpdateManager::getInstance()->registerInstalledComponent(name, version);
    }
    // Nothing to do: the one manifest installed through this port has no restart_system element.
    void requestSystemRestart() override {}
};

class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(work); }

    // The path is the same on each call, so a new manifest replaces the one before it.
    fs::path write(const std::string& text) { return sandbox.writeFile("work/manifest.xml", text); }
    bool load(const std::vector<std::string>& elements) { return manifest.load(write(test::manifestXml(elements))); }
    bool errorLogged(const std::string& prefix)
    {
        for (const std::string& line : log.messages("ERROR")) {
            // With a start position of 0, rfind can match only at the beginning of the line, which
            // makes this a test for a prefix.
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }

    // Members are built in this order and destroyed in reverse. The log and the paths need the
    // sandbox, and updates needs game, so moving one up would use a member that is not built yet.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path game = sandbox / "game";
    fs::path work = sandbox / "work";
    Manifest manifest;
    test::UpdateManagerSandbox updates{game, {.options = test::OptionsSandbox::Reading::Never}};
};

TEST_F(ManifestTest, AnEmptyManifestInstallsWithoutProgress)
{
    ASSERT_TRUE(load({}));
    EXPECT_TRUE(manifest.isLoaded());
    ProgressRecorder recorder;
    EXPECT_EQ(manifest.install(work.wstring(), &recorder, nullptr), Manifest::INSTALL_OK);
    // No action means no report at all, not even one of 0 out of 0.
    EXPECT_THAT(recorder.reports, IsEmpty());
}

TEST_F(ManifestTest, ActionNamesAndTheirAliasesMakeTheirActions)
{
    // Twelve elements give ten actions. The comment element is skipped, and so is the element
    // named other, although its action would be a valid one: the tag has to be file. Among the
    // aliases, diff makes PATCH, rename makes MOVE, delete makes REMOVE and pack makes
    // REGROUP_ARCHIVE.
    ASSERT_TRUE(manifest.load(write("<?xml version=\"1.0\"?><modifications>"
                                    "<comment>ignored</comment>"
                                    "<file action=\"add\" nameFrom=\"a\" nameTo=\"a\" crc=\"0\"/>"
                                    "<file action=\"diff\" nameFrom=\"d\" nameTo=\"t\" crc=\"0\"/>"
                                    "<file action=\"rename\" nameFrom=\"a\" nameTo=\"b\"/>"
                                    "<file action=\"delete\" name=\"b\"/>"
                                    "<file action=\"exec\" name=\"setup\"/>"
                                    "<file action=\"symlink\" name=\"l\" target=\"a\"/>"
                                    "<file action=\"restart_system\"/>"
                                    "<file action=\"registerComponent\" name=\"c\"/>"
                                    "<file action=\"pack\" destCrc=\"0\" destFormat=\"k2p\" destArchive=\"p.k2p\"/>"
                                    "<file action=\"splitArchive\" sourceCrc=\"0\" sourceFormat=\"k2pold\" "
                                    "source=\"s.k2p\" destFormat=\"k2p\"/>"
                                    "<other action=\"remove\" name=\"x\"/>"
                                    "</modifications>")));
    std::vector<ManifestActionType> types;
    for (const auto& action : manifest.actions())
        types.push_back(action->type());
    // The match includes the order: actions stand in the order of the document, which is also the
    // order they are installed in.
    EXPECT_THAT(types, ElementsAre(ADD, PATCH, MOVE, REMOVE, EXEC, SYMLINK, RESTART_SYSTEM, REGISTER_COMPONENT,
                                   REGROUP_ARCHIVE, SPLIT_ARCHIVE));
    EXPECT_EQ(typeName(REGROUP_ARCHIVE), L"REGROUP_ARCHIVE");
    // A number outside the enumeration still has to give a text.
    EXPECT_EQ(typeName(static_cast<ManifestActionType>(42)), L"Unknown Type");
}

TEST_F(ManifestTest, BrokenManifestsDoNotLoad)
{
    struct Case {
        std::string name;
        std::string text;
        // Beginnings of lines that must be in the log at level ERROR, in whatever order.
        std::vector<std::string> errors;
    };
    // Action names are matched by exact case, so Remove is unknown while remove is an action. The
    // last case passes the lookup of the name and fails when the action reads its own attributes,
    // which is why its second line differs from the others.
    const std::vector<Case> cases = {
        {"not XML", "<modifications><file action=\"add\"", {"Manifest XML file "}},
        {"another root", "<changes><file action=\"remove\" name=\"a\"/></changes>",
         {"Malformed manifest XML : root is not a ELEMENT_ROOT element", "Error while parsing manifest : "}},
        {"no action", "<modifications><file name=\"a\"/></modifications>",
         {"No attribute for tag ELEMENT_FILE", "Error while parsing manifest : "}},
        {"letter case", "<modifications><file action=\"Remove\" name=\"a\"/></modifications>",
         {"Unknown action : Remove", "Error while parsing manifest : "}},
        {"missing attribute", "<modifications><file action=\"remove\"/></modifications>",
         {"No name attribute in Remove Action", "Error while reading action remove"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so isLoaded cannot answer for an earlier manifest.
        Manifest broken;
        EXPECT_FALSE(broken.load(write(c.text)));
        EXPECT_FALSE(broken.isLoaded());
        for (const std::string& error : c.errors)
            EXPECT_TRUE(errorLogged(error)) << error;
    }
    // A path that does not exist has its own message, with the full path in it, apart from that of
    // a file that does not parse.
    EXPECT_FALSE(manifest.load(work / "absent.xml"));
    EXPECT_THAT(log.messages("ERROR"), Contains("Manifest XML file " + (work / "absent.xml").string() + " doesn't exist"));
}

TEST_F(ManifestTest, ProgressCountsTheWeightOfEveryFinishedAction)
{
    // The files hold one and two bytes, yet each action adds 1 to the progress, so the size plays
    // no part here. The removal names a file that does not exist and still counts as finished,
    // which brings the total to 3.
    sandbox.writeFile("work/a.txt", "a");
    sandbox.writeFile("work/b.txt", "bb");
    ASSERT_TRUE(load({"<file action=\"add\" nameFrom=\"a.txt\" nameTo=\"a.txt\" crc=\"" + test::crcText("a") + "\"/>",
                      "<file action=\"add\" nameFrom=\"b.txt\" nameTo=\"sub/b.txt\" crc=\"" + test::crcText("bb")
                          + "\"/>",
                      "<file action=\"remove\" name=\"nothing\"/>"}));
    ProgressRecorder recorder;
    EXPECT_EQ(manifest.install(work.wstring(), &recorder, nullptr), Manifest::INSTALL_OK);
    EXPECT_THAT(recorder.reports, ElementsAre(Pair(1.0f, 3.0f), Pair(2.0f, 3.0f), Pair(3.0f, 3.0f)));
    // No test code makes the directory sub, so adding the file must have created it.
    EXPECT_EQ(test::readFile(game / "sub/b.txt"), "bb");
    EXPECT_THAT(log.messages("DEBUG"), Contains("Action executee [ADD] Add a.txt to a.txt"));
}

TEST_F(ManifestTest, AFailingActionStopsTheInstallationWithItsException)
{
    sandbox.writeFile("work/late.txt", "late");
    // The failing move comes first and the add after it could succeed, so a missing late.txt at
    // the end shows that the installation stopped.
    ASSERT_TRUE(load({"<file action=\"move\" nameFrom=\"absent\" nameTo=\"there\"/>",
                      "<file action=\"add\" nameFrom=\"late.txt\" nameTo=\"late.txt\" crc=\"" + test::crcText("late")
                          + "\"/>"}));
    try {
        manifest.install(work.wstring(), nullptr, nullptr);
        FAIL() << "the move must fail";
    } catch (const ManifestActionMissingFileException& missing) {
        // The exception carries the path inside the game directory, not the relative name from the
        // manifest.
        EXPECT_EQ(missing.file, (game / "absent").wstring());
        EXPECT_EQ(missing.message(), L"Installation corrupted : a file is missing");
    }
    EXPECT_FALSE(fs::exists(game / "late.txt"));
}

TEST_F(ManifestTest, RegisteredComponentsAreRecordedAndAskForARestart)
{
    // The three registrations take different ways: music is known at 2.0 and gets the lower 1.5,
    // voices is unknown and has to be created, and empty comes without a version.
    UpdateManager::getInstance()->addComponent(L"music", Version(L"2.0"));
    ASSERT_TRUE(load({"<file action=\"registerComponent\" name=\"music\" version=\"1.5\"/>",
                      "<file action=\"registerComponent\" name=\"voices\" version=\"1.0\"/>",
                      "<file action=\"registerComponent\" name=\"empty\"/>"}));
    ManagerPort port;
    // The log line for voices below ties the restart to a component that was newly created.
    EXPECT_EQ(manifest.install(work.wstring(), nullptr, &port), Manifest::INSTALL_RESTART_NEEDED);

    UpdateManager& manager = *UpdateManager::getInstance();
    // The lower version is recorded in spite of the warning, so 2.0 is gone.
    EXPECT_EQ(manager.component(L"music")->currentVersion(), Version(L"1.5"));
    EXPECT_EQ(manager.component(L"voices")->currentVersion(), Version(L"1.0"));
    EXPECT_TRUE(manager.component(L"empty")->currentVersion().isEmpty());
    EXPECT_THAT(log.messages("WARN "), Contains("Component music registred with inferior current version 1.5 - bypass"));
    EXPECT_THAT(log.messages("INFO "), Contains("Component voices is created to 1.0. Update has to be restarted"));

    // Reading the list back from the configuration file shows that the registrations were saved,
    // not just held by the manager: music, voices and empty make three.
    std::list<Component> saved;
    ComponentsConfigFileReaderWriter::loadComponents(saved);
    EXPECT_EQ(saved.size(), 3u);
}

TEST(ManifestXmlTest, HexadecimalValuesAreReadDigitByDigit)
{
    // A character that is no digit counts as 0 and reading goes on: 0x10 gives 0x10, where
    // stopping at the x would give 0. Nine digits overflow 32 bits and the first one falls out, so
    // 123456789 becomes 0x23456789.
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"0", 0}, {"1a2B", 0x1A2B}, {"ffffffff", 0xFFFFFFFF}, {"0x10", 0x10}, {"123456789", 0x23456789}, {"zz", 0},
    };
    for (const auto& [text, value] : cases) {
        tinyxml2::XMLDocument document;
        // The document keeps its own copy of the text, so the temporary string may end with this
        // statement.
        document.Parse(("<file crc=\"" + text + "\" flag=\"True\"/>").c_str());
        const tinyxml2::XMLElement& element = *document.FirstChildElement();
        EXPECT_EQ(ManifestXml::hexadecimalAttribute(element, "crc"), value) << text;
        // A missing attribute gives no value, which callers can tell from an unreadable one such
        // as zz, whose value is 0.
        EXPECT_FALSE(ManifestXml::hexadecimalAttribute(element, "size").has_value());
        EXPECT_FALSE(ManifestXml::booleanAttribute(element, "flag")) << "only the exact text true is true";
    }
}

} // namespace
