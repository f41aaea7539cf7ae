/*
 * Checks how a command line becomes switches, properties and standard arguments, from splitting
 * the text to looking up the results. The splitter is tested alone first, on wide and narrow text;
 * the other tests hand one string to parse or ready-made tokens to parseArguments and then query
 * that object. The fixture captures the log, because a property left without a value shows up
 * there as a warning and log() writes its listing at debug level.
 */
#include "system/CommandLine.h"

#include "core/TextConversion.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

using Vantor::CommandLine;
using Vantor::splitCommandLine;
using Strings = std::vector<std::wstring>;

namespace {

// Each space outside quotes ends a token, so "a  b" has an empty token in the middle, while an
// empty rest after the last space is dropped.
TEST(SplitCommandLine, QuotesAndSpaces)
{
    struct Case {
        std::wstring text;
        Strings tokens;
    };
    const Case cases[] = {
        {L"a b", {L"a", L"b"}},
        {L"a  b", {L"a", L"", L"b"}},
        {L"a b ", {L"a", L"b"}},
        {L" a", {L"", L"a"}},
        {L"--rename \"C:\\My Games\\Vantor.exe\" r", {L"--rename", L"C:\\My Games\\Vantor.exe", L"r"}},
        {L"a\"b c\"d e", {L"ab cd", L"e"}},
        {L"x \"unbalanced rest  of it", {L"x", L"unbalanced rest  of it"}},
        {L"tab\tstays", {L"tab\tstays"}},
        {L"\"\"", {}},
        {L"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Vantor::wideToUtf8(c.text));
        EXPECT_EQ(splitCommandLine(c.text), c.tokens);
    }
    // The narrow overload keeps the same rules: the first trailing space ends "--x=a b", the
    // second ends an empty token, and the empty rest is dropped.
    EXPECT_EQ(splitCommandLine(std::string("Kelto --lang=fr \"--x=a b\"  ")),
              (std::vector<std::string>{"Kelto", "--lang=fr", "--x=a b", ""}));
}

class CommandLineTest : public ::testing::Test {
protected:
    // Must stay above log, whose path is built from it: members are initialised in declaration
    // order.
    Vantor::test::TestSandbox sandbox;
    Vantor::test::LogCapture log{sandbox / "vantor.log"};
};

TEST_F(CommandLineTest, SortsTokensIntoSwitchesPropertiesAndArguments)
{
    CommandLine line;
    // The "--" stands right before "--rename" but does not take it as a value, so "--rename" still
    // gets its own path.
    EXPECT_TRUE(line.parse("-properties --maxVersion 1.2.3 -t TOKEN r - -- --rename \"C:\\A B\\x.exe\" --maxVersion 2"));
    EXPECT_TRUE(line.hasSwitch(L"properties"));
    EXPECT_TRUE(line.hasSwitch(L"t"));
    EXPECT_EQ(line.getToken(), L"TOKEN");
    EXPECT_FALSE(line.hasStandardArgument(L"TOKEN")) << "the token is the value of -t";
    EXPECT_TRUE(line.hasStandardArgument(L"r"));
    EXPECT_FALSE(line.hasSwitch(L"r"));
    EXPECT_TRUE(line.hasStandardArgument(L"-")) << "a lone dash is no switch";
    EXPECT_TRUE(line.hasSwitch(L"-")) << "a lone double dash is the switch '-'";
    EXPECT_EQ(line.getProperty(L"rename"), L"C:\\A B\\x.exe");
    EXPECT_EQ(line.getProperty(L"maxVersion"), L"2") << "a later value replaces the earlier";
    EXPECT_FALSE(line.hasProperty(L"Rename"));
    EXPECT_EQ(line.getProperty(L"missing"), L"");
    EXPECT_TRUE(log.messages("WARN ").empty());
}

TEST_F(CommandLineTest, SwitchAndArgumentOfTheSameNameAreApart)
{
    CommandLine line;
    line.parseArguments({L"-r"});
    EXPECT_TRUE(line.hasSwitch(L"r"));
    EXPECT_FALSE(line.hasStandardArgument(L"r"));
}

TEST_F(CommandLineTest, TrailingPropertyWithoutValueBecomesASwitch)
{
    CommandLine line;
    // With nothing after it, "--rename" loses one dash only, which is why the switch is called
    // "-rename".
    line.parseArguments({L"a", L"--rename"});
    EXPECT_FALSE(line.hasProperty(L"rename"));
    EXPECT_TRUE(line.hasSwitch(L"-rename"));
    EXPECT_EQ(log.messages("WARN "),
              std::vector<std::string>{"CommandLine : not treating --rename as a property because no following value."});
}

TEST_F(CommandLineTest, TokensKeepBlanksAndNonAsciiText)
{
    CommandLine line;
    // These tokens are already split, so their blanks separate nothing.
    line.parseArguments({L"--rename", L"/home/joueur/Mes Jeux/Vantor", L"caf\u00e9 cr\u00e8me"});
    EXPECT_EQ(line.getProperty(L"rename"), L"/home/joueur/Mes Jeux/Vantor");
    EXPECT_TRUE(line.hasStandardArgument(L"caf\u00e9 cr\u00e8me"));

    CommandLine parsed;
    // The bytes C3 A9 are the UTF-8 form of U+00E9; the byte FF cannot occur in UTF-8.
    parsed.parse("\xC3\xA9t\xC3\xA9 \xFF");
    EXPECT_TRUE(parsed.hasStandardArgument(L"\u00e9t\u00e9"));
    EXPECT_TRUE(parsed.hasStandardArgument(L"?")) << "bytes that are not UTF-8 become '?'";
}

// A web page chooses the token: whatever it looks like, it is only the value
// of "-t" and never one of the program's own switches, properties or "r".
TEST_F(CommandLineTest, TheTokenIsNeverReadAsAnotherArgument)
{
    const std::wstring lookAlikes[] = {L"r", L"-r", L"-properties", L"-sysinfos", L"-console", L"-play",
                                       L"-retry", L"--rename", L"--maxVersion", L"-t", L"--", L"-"};
    for (const std::wstring& token : lookAlikes) {
        SCOPED_TRACE(Vantor::wideToUtf8(token));
        CommandLine line;
        line.parseArguments({L"-t", token});
        EXPECT_EQ(line.getToken(), token);
        EXPECT_EQ(line.hasSwitch(L"t"), true);
        EXPECT_FALSE(line.hasStandardArgument(L"r"));
        // The name "t" is left out because "-t" itself sets it. The name "-" is in the list
        // because a "--" read on its own would become that switch.
        for (const wchar_t* name : {L"r", L"properties", L"sysinfos", L"console", L"play", L"retry", L"-"})
            EXPECT_FALSE(line.hasSwitch(name)) << Vantor::wideToUtf8(name);
        EXPECT_FALSE(line.hasProperty(L"rename"));
        EXPECT_FALSE(line.hasProperty(L"maxVersion"));
    }
    CommandLine trailing;
    trailing.parseArguments({L"r", L"-t"});
    EXPECT_TRUE(trailing.hasSwitch(L"t")) << "a last -t has no value";
    EXPECT_TRUE(trailing.hasStandardArgument(L"r"));
    EXPECT_EQ(trailing.getToken(), L"");
}

TEST_F(CommandLineTest, LogListsEverythingInNameOrder)
{
    CommandLine line;
    // Six tokens give "Raw args : 6", values included. The name zeta comes before alpha here so
    // that the listing shows sorting and not input order.
    line.parseArguments({L"-sysinfos", L"--zeta", L"1", L"--alpha", L"2", L"r"});
    line.log();
    EXPECT_EQ(log.messages("DEBUG"), (std::vector<std::string>{"Command Line. Raw args : 6", "\tSwitches :",
                                                               "\t\tsysinfos", "\tProperties :", "\t\talpha => 2",
                                                               "\t\tzeta => 1", "\tStandard Arguments:", "\t\tr"}));
}

} // namespace
