#include "core/BugReport.h"

#include "core/Options.h"
#include "core/config/VantorConfiguration.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/OptionsSandbox.h"
#include "support/TestSandbox.h"
#include "system/ProxySettings.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace fs = boost::filesystem;

using Vantor::buildBugReport;
using Vantor::ProxySettings;
using Vantor::VantorConfiguration;
using Vantor::test::readFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// A PNG signature and a few bytes: the builder only checks the signature.
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "picture of the window";

struct ProgramRun {
    int status = -1;
    std::vector<std::string> lines;
};

ProgramRun runProgram(const std::vector<std::string>& arguments)
{
    Vantor::test::ChildProcess child("/usr/bin/unzip", arguments, {});
    child.closeInput();
    ProgramRun run;
    while (auto line = child.readLine())
        run.lines.push_back(*line);
    run.status = child.wait(std::chrono::seconds(30)).value_or(-1);
    return run;
}

// The archive as support opens it: Debian's unzip, not our own reader.
class BugReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default names, relative to the working directory as the program has them.
        VantorConfiguration::getInstance()->setProperty(L"VANTOR_LOGGING_FILE", L"vantor.log");
        sandbox.writeFile("vantorComponents.xml", "<components><component name=\"game\"/></components>\r\n");
        options.options().setString("Display.language", "fr");
        ASSERT_TRUE(options.options().save());
    }

    bool build(const std::string& image = kPicture)
    {
        return buildBugReport(image, archive);
    }

    // The entries' names in the archive's order.
    std::vector<std::string> entries()
    {
        ProgramRun run = runProgram({"-Z1", archive.string()});
        EXPECT_EQ(run.status, 0);
        return run.lines;
    }

    // Extracts everything once and reads one entry's bytes.
    std::string entry(const std::string& name)
    {
        const fs::path directory = sandbox / "unzipped";
        if (!fs::exists(directory)) {
            EXPECT_EQ(runProgram({"-q", "-o", archive.string(), "-d", directory.string()}).status, 0);
        }
        return readFile(directory / name);
    }

    Vantor::test::TestSandbox sandbox;
    Vantor::test::ScopedCurrentDirectory inSandbox{sandbox.path()};
    Vantor::test::LogCapture log{sandbox / "vantor.log"};
    Vantor::test::OptionsSandbox options{sandbox / "vantor.xml"};
    fs::path archive;
};

TEST_F(BugReportTest, AllSourcesPresentGiveSixEntriesInOrderThatUnzipAccepts)
{
    sandbox.writeFile("vantor.log", "INFO  the log as it is on disk\r\n");
    ASSERT_TRUE(build());

    EXPECT_EQ(archive, fs::absolute("updater_bug_report.zip", sandbox.path()));
    EXPECT_THAT(entries(), ElementsAre("vantor.log", "vantor.xml", "vantorComponents.xml", "screen.png",
                                       "_properties.txt", "_system.txt"));
    EXPECT_EQ(runProgram({"-t", "-q", archive.string()}).status, 0) << "unzip -t rejects the archive";
    EXPECT_EQ(entry("vantorComponents.xml"), readFile(sandbox / "vantorComponents.xml"));
    EXPECT_EQ(entry("vantor.xml"), readFile(sandbox / "vantor.xml"));
    EXPECT_EQ(entry("screen.png"), kPicture);
    EXPECT_EQ(readFile(sandbox / "vantor.log").rfind(entry("vantor.log"), 0), 0u)
        << "the log entry is the file as it was when copied";
}

TEST_F(BugReportTest, AMissingSourceOrPictureIsLeftOutAndTheOthersFollow)
{
    struct Case {
        const char* removed;
        std::string image;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"vantorComponents.xml", kPicture,
         {"vantor.log", "vantor.xml", "screen.png", "_properties.txt", "_system.txt"}},
        {"vantor.xml", "", {"vantor.log", "vantorComponents.xml", "_properties.txt", "_system.txt"}},
        {nullptr, "not a picture", {"vantor.log", "vantor.xml", "vantorComponents.xml", "_properties.txt", "_system.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed != nullptr ? c.removed : c.image);
        SetUp();
        if (c.removed != nullptr)
            fs::remove(sandbox / c.removed);
        EXPECT_TRUE(build(c.image));
        EXPECT_EQ(entries(), c.expected);
        EXPECT_EQ(runProgram({"-t", "-q", archive.string()}).status, 0);
    }
}

TEST_F(BugReportTest, ASecondReportReplacesTheFirst)
{
    sandbox.writeFile("updater_bug_report.zip", "an old archive, not even a zip");
    ASSERT_TRUE(build());
    const std::string second = std::string("\x89PNG\r\n\x1a\n", 8) + "the second picture";
    ASSERT_TRUE(build(second));
    EXPECT_EQ(entry("screen.png"), second);
    EXPECT_EQ(runProgram({"-t", "-q", archive.string()}).status, 0);
}

TEST_F(BugReportTest, TheOldArchiveIsRemovedNotWrittenThrough)
{
    // Writing over the old entry in place would change the file it leads to.
    sandbox.writeFile("elsewhere.txt", "not the report's");
    fs::create_symlink("elsewhere.txt", sandbox / "updater_bug_report.zip");
    ASSERT_TRUE(build());
    EXPECT_EQ(readFile(sandbox / "elsewhere.txt"), "not the report's");
    EXPECT_FALSE(fs::is_symlink(archive));
    EXPECT_EQ(runProgram({"-t", "-q", archive.string()}).status, 0);
}

TEST_F(BugReportTest, AnOldArchiveThatCannotBeRemovedStaysAndTheReportFails)
{
    // A directory with content in the archive's place: no file removal takes it.
    sandbox.writeFile("updater_bug_report.zip/keep", "kept");
    EXPECT_FALSE(build());
    EXPECT_EQ(archive, fs::absolute("updater_bug_report.zip", sandbox.path())) << "named for the message";
    EXPECT_EQ(readFile(sandbox / "updater_bug_report.zip/keep"), "kept");
}

TEST_F(BugReportTest, PropertiesAreListedByNameAndWrittenAsTheyAre)
{
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    configuration.setProperty(L"AA_EQUALS", L"left = right");
    configuration.setProperty(L"AA_LINES", L"one\ntwo\r\nthree");
    configuration.setProperty(L"AA_TEXT", L"d\u00e9j\u00e0 vu");
    ASSERT_TRUE(build());

    const std::string text = entry("_properties.txt");
    EXPECT_EQ(text.rfind("AA_EQUALS = left = right\r\n"
                         "AA_LINES = one\ntwo\r\nthree\r\n"
                         "AA_TEXT = d\xC3\xA9j\xC3\xA0 vu\r\n",
                         0),
              0u)
        << text;
    EXPECT_THAT(text, HasSubstr("\r\nCONFIGURATION_FILE = vantor.xml\r\n"));
    EXPECT_LT(text.find("CONFIGURATION_FILE"), text.find("VANTOR_LOGGING_FILE")) << "name order";
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(BugReportTest, TheSystemSummaryHasFourLinesWithATabBeforeTheProcessors)
{
    ASSERT_TRUE(build());
    const std::string text = entry("_system.txt");
    EXPECT_EQ(text.rfind("CPU freq: ", 0), 0u) << text;
    const size_t firstEnd = text.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_THAT(text.substr(0, firstEnd), HasSubstr(" \t("));
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[1].rfind("Memory: ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("Disk: ", 0), 0u);
    EXPECT_THAT(lines[2], HasSubstr(" (free: "));
    EXPECT_EQ(lines[3].rfind("OS: ", 0), 0u);
    EXPECT_THAT(text, Not(HasSubstr("\n\n")));
}

TEST(BugReportSystemSummary, NumbersAreWrittenInDecimalWithTheShortFloatStyle)
{
    struct Case {
        float frequency;
        const char* firstLine;
    };
    const std::vector<Case> cases = {
        {3.579545f, "CPU freq: 3.57955 cores: 4 \t(8)"},
        {10.0f, "CPU freq: 10 cores: 4 \t(8)"},
        {2394.4567f, "CPU freq: 2394.46 cores: 4 \t(8)"},
        {0.0f, "CPU freq: 0 cores: 4 \t(8)"},
    };
    for (const Case& c : cases) {
        Vantor::HardwareInformationProxy record;
        record.cpuFrequencyMHz = c.frequency;
        record.coreCount = 4;
        record.processorCount = 8;
        record.totalMemory = 17179869184u;
        record.diskCapacity = 512110190592u;
        record.osName = "Debian GNU/Linux";
        record.osVersion = "13";
        record.osServicePack = "";
        EXPECT_EQ(Vantor::bugReportSystemSummary(record, 1234567890123u),
                  std::string(c.firstLine) + "\r\nMemory: 17179869184\r\nDisk: 512110190592 (free: 1234567890123)\r\n"
                                             "OS: Debian GNU/Linux / 13 / ");
    }
}

TEST_F(BugReportTest, TheProxyPasswordLeavesNoTraceInTheArchive)
{
    const std::string password = "Sup3r-S3cret!";
    ProxySettings settings;
    settings.enabled = true;
    settings.host = "proxy.lan";
    settings.port = 3128;
    settings.login = "player";
    settings.password = password;
    ProxySettings::saveProxySettings(settings);
    ASSERT_TRUE(options.options().save());
    const std::string scrambled = options.options().getString(ProxySettings::kPasswordOption, "");
    ASSERT_FALSE(scrambled.empty());
    ASSERT_THAT(readFile(sandbox / "vantor.xml"), HasSubstr(scrambled));
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    configuration.setProperty(L"ECHO_PLAIN", L"--proxy-password=Sup3r-S3cret!");
    configuration.setProperty(L"ECHO_STORED", std::wstring(scrambled.begin(), scrambled.end()));
    ASSERT_TRUE(build());

    std::string everything = readFile(archive);
    for (const std::string& name : entries())
        everything += entry(name);
    EXPECT_THAT(everything, Not(HasSubstr(password)));
    EXPECT_THAT(everything, Not(HasSubstr(scrambled)));

    const std::string copy = entry("vantor.xml");
    EXPECT_THAT(copy, HasSubstr("<proxy-url>proxy.lan</proxy-url>")) << "only the password goes";
    EXPECT_THAT(copy, HasSubstr("<proxy-login>player</proxy-login>"));
    const std::string properties = entry("_properties.txt");
    EXPECT_THAT(properties, Not(HasSubstr("ECHO_")));
    EXPECT_THAT(properties, HasSubstr("CONFIGURATION_FILE = vantor.xml\r\n"));
}

TEST(BugReportOptionsCopy, EveryPasswordElementIsEmptiedAndNothingElseChanges)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"<Config><Proxy><proxy-password>0a1b2c</proxy-password></Proxy></Config>",
         "<Config><Proxy><proxy-password></proxy-password></Proxy></Config>"},
        {"<a>\r\n  <proxy-password kind=\"x\" >0a1b</proxy-password >\r\n</a>",
         "<a>\r\n  <proxy-password kind=\"x\" ></proxy-password >\r\n</a>"},
        {"<a><proxy-password/><proxy-password-hint>kept</proxy-password-hint></a>",
         "<a><proxy-password/><proxy-password-hint>kept</proxy-password-hint></a>"},
        {"<a><proxy-password>1</proxy-password><b/><proxy-password>2</proxy-password></a>",
         "<a><proxy-password></proxy-password><b/><proxy-password></proxy-password></a>"},
        {"<a><proxy-password>0a1b2c3d and the rest of a cut file", "<a><proxy-password>"},
        {"<a><b>kept</b><proxy-password 0a1b2c3d", "<a><b>kept</b>"},
        {"no element at all", "no element at all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vantor::withoutProxyPassword(c.file), c.expected) << c.file;
}

TEST_F(BugReportTest, ANonAsciiLogNameIsStoredAsUtf8)
{
    VantorConfiguration::getInstance()->setProperty(L"VANTOR_LOGGING_FILE", L"journal-\u00e9t\u00e9.log");
    sandbox.writeFile("journal-\xC3\xA9t\xC3\xA9.log", "journal\r\n");
    ASSERT_TRUE(build());
    EXPECT_EQ(entries().front(), "journal-\xC3\xA9t\xC3\xA9.log");
    EXPECT_EQ(entry("journal-\xC3\xA9t\xC3\xA9.log"), "journal\r\n");
}

} // namespace
