/*
 * Tests the options store against a real file in a sandbox directory. The usual path is to set
 * values on one instance, save, then call open(), which puts a new instance on the same file, so
 * what is read back must have come from disk. Other tests plant a file, a leftover temporary or a
 * link first and then look at the raw text, permissions and log. The fixture's options pointer
 * follows the instance open() returns.
 */
#include "core/Options.h"

#include "support/LogCapture.h"
#include "support/OptionsSandbox.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>

namespace fs = boost::filesystem;
using Vantor::Options;

namespace {

class OptionsTest : public ::testing::Test {
protected:
    // A fresh instance reading the sandbox's file, as at a program start.
    Options& open()
    {
        // The pointer moves with the reopened instance, so a test that goes on using options after
        // open() reaches the new one.
        options = &optionsFile.reopen();
        return *options;
    }

    // Members are built in the order they are declared, and each later one uses an earlier one:
    // the paths need sandbox, optionsFile needs file, and options needs optionsFile. Keep this
    // order.
    Vantor::test::TestSandbox sandbox;
    Vantor::test::LogCapture log{sandbox / "vantor.log"};
    fs::path file = sandbox / "vantor.xml";
    Vantor::test::OptionsSandbox optionsFile{file};
    Options* options = &optionsFile.options();
};

TEST_F(OptionsTest, EveryTypedValueSurvivesASaveAndAReload)
{
    options->setBool("Setup.systray_on_reduce", true);
    options->setBool("Setup.activate_watchdog", false);
    options->setInt("Setup.current_tab_index", -123456);
    options->setShort("Proxy.proxy-type", -3);
    options->setUnsignedShort("Proxy.proxy-port", 65535);
    options->setUnsignedShort("Setup.language", 7);
    // The markup characters and quotes must be escaped in the XML and come back unchanged, beside
    // a two-byte UTF-8 letter.
    options->setString("Proxy.proxy-url", "proxy.example <&> \"caf\xC3\xA9\"");
    options->setString("Proxy.proxy-login", "");
    // The bytes 01 and FF cannot stand in XML 1.0 text as they are. They survive because the
    // scrambled form consists of hex digits.
    options->setScrambledString("Proxy.proxy-password", "s3cr\xC3\xA9t \x01\xFF");
    ASSERT_TRUE(options->save());

    Options& reloaded = open();
    // The defaults here differ from the stored values, so a lost value cannot pass for a reloaded
    // one.
    EXPECT_TRUE(reloaded.getBool("Setup.systray_on_reduce", false));
    EXPECT_FALSE(reloaded.getBool("Setup.activate_watchdog", true));
    EXPECT_EQ(reloaded.getInt("Setup.current_tab_index", 0), -123456);
    EXPECT_EQ(reloaded.getShort("Proxy.proxy-type", 0), -3);
    EXPECT_EQ(reloaded.getUnsignedShort("Proxy.proxy-port", 0), 65535);
    EXPECT_EQ(reloaded.getUnsignedShort("Setup.language", 65535), 7);
    EXPECT_EQ(reloaded.getString("Proxy.proxy-url", ""), "proxy.example <&> \"caf\xC3\xA9\"");
    EXPECT_EQ(reloaded.getString("Proxy.proxy-login", "default"), "default") << "an empty text reads as missing";
    EXPECT_EQ(reloaded.getScrambledString("Proxy.proxy-password", ""), "s3cr\xC3\xA9t \x01\xFF");

    const std::string content = Vantor::test::readFile(file);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with check.
    EXPECT_EQ(content.rfind("<?xml version=\"1.0\"?>", 0), 0u) << content;
    EXPECT_NE(content.find("<Config>"), std::string::npos);
    EXPECT_EQ(content.find("s3cr"), std::string::npos) << "the password is never stored in the clear";
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(OptionsTest, KeysNameNestedElementsAndSettingReplacesTheText)
{
    // Dot and slash both separate levels, so the two keys name the same element C and the second
    // call replaces "first".
    options->setString("A.B/C", "first");
    options->setString("A.B.C", "second");
    ASSERT_TRUE(options->save());
    const std::string content = Vantor::test::readFile(file);
    // Only white space is allowed between the tags, so a second C element left beside the first
    // would fail the match.
    const std::regex nested(R"(<Config>\s*<A>\s*<B>\s*<C>second</C>\s*</B>\s*</A>\s*</Config>)");
    EXPECT_TRUE(std::regex_search(content, nested)) << content;
}

TEST_F(OptionsTest, UnreadableValuesGiveTheDefault)
{
    struct Case {
        const char* text;
        bool boolValue;
        int32_t intValue;
        int16_t shortValue;
        uint16_t unsignedShortValue;
    };
    // A number must fit the type asked for: 70000 is read as an int but exceeds both 16-bit types,
    // which give 99, and -1 fails only for the unsigned one. A leading space is refused too. The
    // bool column is read with default true, so only "0" yields false.
    const Case cases[] = {
        {"1", true, 1, 1, 1},
        {"0", false, 0, 0, 0},
        {"abc", true, 99, 99, 99},
        {"2", true, 2, 2, 2},
        {"-1", true, -1, -1, 99},
        {" 5", true, 99, 99, 99},
        {"70000", true, 70000, 99, 99},
        {"-40000", true, -40000, 99, 99},
        {"true", true, 99, 99, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        options->setString("Test.value", c.text);
        EXPECT_EQ(options->getBool("Test.value", true), c.boolValue);
        EXPECT_EQ(options->getInt("Test.value", 99), c.intValue);
        EXPECT_EQ(options->getShort("Test.value", 99), c.shortValue);
        EXPECT_EQ(options->getUnsignedShort("Test.value", 99), c.unsignedShortValue);
    }
    EXPECT_EQ(options->getString("Missing.key", "fallback"), "fallback");
    EXPECT_EQ(options->getScrambledString("Missing.key", "fallback"), "fallback");
}

TEST_F(OptionsTest, MalformedFileStartsEmptyAndIsReplacedOnSave)
{
    // The last one is let through by the XML parser but would not load again once saved.
    for (const std::string broken : {"<Config><Setup>", "not xml at all \x01\xFF", "",
                                     "<Config><Setup><language>3</language></Setup></Config>/8</pConfig>"}) {
        SCOPED_TRACE(broken);
        sandbox.writeFile("vantor.xml", broken);
        Options& reopened = open();
        // The last broken text does contain language 3, so getting -1 shows that the whole
        // document was dropped, not partly read.
        EXPECT_EQ(reopened.getInt("Setup.language", -1), -1);
        reopened.setInt("Setup.language", 3);
        ASSERT_TRUE(reopened.save());
        EXPECT_EQ(open().getInt("Setup.language", -1), 3);
        EXPECT_EQ(Vantor::test::readFile(file).rfind("<?xml version=\"1.0\"?>", 0), 0u);
    }
}

TEST_F(OptionsTest, ForeignRootIsLeftAloneAndConfigIsAddedBesideIt)
{
    sandbox.writeFile("vantor.xml", "<Settings><Setup><language>4</language></Setup></Settings>");
    Options& reopened = open();
    EXPECT_EQ(reopened.getInt("Setup.language", -1), -1);
    reopened.setInt("Setup.language", 5);
    ASSERT_TRUE(reopened.save());
    const std::string content = Vantor::test::readFile(file);
    EXPECT_NE(content.find("<Settings>"), std::string::npos);
    // The saved file has two top-level elements and must still load, giving the 5 under Config and
    // not the 4 under Settings.
    EXPECT_EQ(open().getInt("Setup.language", -1), 5);
}

TEST_F(OptionsTest, SaveFailsWithoutADocumentOrAWritablePlace)
{
    Options& fresh = optionsFile.reopen(Vantor::test::OptionsSandbox::Reading::Never);
    EXPECT_FALSE(fresh.save()) << "nothing loaded yet";

    fresh.setFilePath(sandbox / "missing-directory" / "vantor.xml");
    // Loading first rules out the earlier cause of failure, so this save can fail only because the
    // directory does not exist.
    fresh.load();
    fresh.setBool("Setup.systray_on_reduce", true);
    EXPECT_FALSE(fresh.save());
}

// The file holds the scrambled proxy password: whatever stood at its name
// before, the saved file is its owner's alone.
TEST_F(OptionsTest, TheSavedFileIsReadableByItsOwnerOnly)
{
    struct Case {
        std::string name;
        std::function<void()> before;
    };
    const std::vector<Case> cases = {
        {"new file", [] {}},
        {"file readable by all", [this] {
             sandbox.writeFile("vantor.xml", "<Config/>");
             fs::permissions(file, fs::owner_read | fs::owner_write | fs::group_read | fs::others_read);
         }},
        {"leftover temporary readable by all", [this] {
             sandbox.writeFile("vantor.xml.tmp", "cut off");
             fs::permissions(sandbox / "vantor.xml.tmp", fs::owner_read | fs::owner_write | fs::others_read);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are cleared so that no round inherits the previous one's file. Removing a
        // missing file is not an error. The case's own setup must then run before open(), so that
        // the instance meets it.
        fs::remove(file);
        fs::remove(sandbox / "vantor.xml.tmp");
        c.before();
        Options& reopened = open();
        reopened.setScrambledString("Proxy.proxy-password", "secret");
        ASSERT_TRUE(reopened.save());
        // Equality also rejects extra bits, so a group or world read bit kept from the old file or
        // the temporary fails here.
        EXPECT_EQ(fs::status(file).permissions(), fs::owner_read | fs::owner_write);
        EXPECT_FALSE(fs::exists(sandbox / "vantor.xml.tmp"));
    }
}

// The temporary's name is one of the program's own: a link standing there is
// replaced, never written through.
TEST_F(OptionsTest, ALinkAtTheTemporaryNameIsNotFollowed)
{
    const fs::path victim = sandbox.writeFile("elsewhere/victim.txt", "untouched");
    fs::create_symlink(victim, sandbox / "vantor.xml.tmp");
    options->setInt("Setup.language", 2);
    ASSERT_TRUE(options->save());
    EXPECT_EQ(Vantor::test::readFile(victim), "untouched");
    // symlink_status looks at the name itself, where status would follow it. This catches a link
    // that was moved into the place of the saved file.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(open().getInt("Setup.language", -1), 2);
}

TEST_F(OptionsTest, ScrambledPasswordFormAndFaults)
{
    // The second argument becomes the first two hex digits, so 7 gives "07" and 49 gives "31". Two
    // digits follow for each byte, which makes 14 for "hunter2".
    EXPECT_EQ(Options::scramble("", 7), "07");
    EXPECT_EQ(Options::unscramble("07"), "") << "too short to hold anything";
    const std::string scrambled = Options::scramble("hunter2", 49);
    EXPECT_TRUE(std::regex_match(scrambled, std::regex("31[0-9a-f]{14}")));
    EXPECT_EQ(Options::unscramble(scrambled), "hunter2");
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    EXPECT_EQ(Options::unscramble(Options::scramble(everyByte, 13)), everyByte);

    options->setScrambledString("Proxy.proxy-password", "");
    // An empty password is still stored as its two leading digits, so it reads back as empty,
    // whereas an empty plain string reads as missing and gives the default.
    EXPECT_EQ(options->getScrambledString("Proxy.proxy-password", "default"), "");

    const std::string secret = Options::scramble("hunter2", 3);
    // From 16 digits, these make an odd length of 15, a leading pair that is not hex, and a bad
    // pair at index 6, counted from the start of the stored text.
    const std::string cases[] = {secret.substr(1), "zz" + secret.substr(2), secret.substr(0, 6) + "g1" + secret.substr(8)};
    for (const std::string& stored : cases) {
        SCOPED_TRACE(stored);
        options->setString("Proxy.proxy-password", stored);
        // The default stands in for a missing key only; a damaged password reads as empty.
        EXPECT_EQ(options->getScrambledString("Proxy.proxy-password", "default"), "");
    }
    const std::vector<std::string> debug = log.messages("DEBUG");
    ASSERT_EQ(debug.size(), 2u) << "the odd length fails without a line";
    EXPECT_EQ(debug[0], "Unable to decrypt password (hidden) : magic number non a valid hexa data");
    EXPECT_EQ(debug[1], "Unable to decrypt password (hidden) : '(hidden)' non a valid hexa data at position 6");
    // These four digits encode the first two characters and occur in all three damaged texts, so a
    // log line quoting any of them would be caught.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(secret.substr(2, 4)), std::string::npos) << "no part of the stored password is logged";
}

TEST_F(OptionsTest, ManyThreadsReadAndWriteAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            // Each thread has its own key, so it can expect exactly what it just wrote, while the
            // password key is shared to make the threads collide.
            const std::string key = "Threads.t" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                options->setInt(key, i);
                EXPECT_EQ(options->getInt(key, -1), i);
                options->setScrambledString("Proxy.proxy-password", "pw");
            }
        });
    // All writers must finish before the save, so that the file holds each thread's last value,
    // 199.
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(options->save());
    EXPECT_EQ(open().getInt("Threads.t3", -1), 199);
}

} // namespace
