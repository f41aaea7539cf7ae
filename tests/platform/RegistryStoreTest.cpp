/*
 * Checks a registry kept as text files: a key path split by backslashes leads to a .conf file
 * below the directory named in VANTOR_REGISTRY_DIR, and its lines of the form name=type:text
 * become typed values. The fixture points that variable at a sandbox before a test opens a key.
 * Two tables drive the parsing of values and the refusal of key paths, each case writing its files
 * first and then opening the key. The remaining tests pin down that an open key is a snapshot and
 * when the variable is obeyed.
 */
#include "platform/RegistryStore.h"

#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using Vantor::platform::RegistryKey;
using Vantor::platform::RegistryValue;
using Type = Vantor::platform::RegistryValue::Type;

namespace {

class RegistryStoreTest : public ::testing::Test {
protected:
    RegistryStoreTest() { environment.set("VANTOR_REGISTRY_DIR", sandbox.path().string()); }

    Vantor::test::TestSandbox sandbox;
    Vantor::test::ScopedEnvironment environment;
};

// One key file and the value expected from it. The field that does not fit the type stays at its
// default: a number has empty text, a string has number 0, and a value of type OTHER has both.
struct ValueCase {
    const char* name;
    std::string file;
    std::string valueName;
    std::optional<Type> type; // nothing: no such value
    std::string text;
    uint32_t number;
};

std::ostream& operator<<(std::ostream& out, const ValueCase& c)
{
    return out << c.name;
}

// Blanks around the name and before the type are dropped, but text is kept from the colon to the
// line break: "Directory = string: /opt/kelto \r\n" gives " /opt/kelto " with both blanks. Numbers
// may be decimal or hexadecimal, so 0x1F is 31, and may have blanks around them. 4294967295 is the
// most a uint32_t holds; one more must become OTHER and not wrap round to 0. A malformed value is
// still present, as OTHER, while a commented or missing one gives nothing.
const ValueCase VALUE_CASES[] = {
    {"String", "Directory=string:/opt/kelto\n", "Directory", Type::STRING, "/opt/kelto", 0},
    {"TextKeptToTheLetter", "Directory = string: /opt/kelto \r\n", "Directory", Type::STRING, " /opt/kelto ", 0},
    {"TextMayHoldEqualsAndColons", "A=string:x=y:z", "A", Type::STRING, "x=y:z", 0},
    {"EmptyText", "A=string:", "A", Type::STRING, "", 0},
    {"Expandable", "Profile=expandable:$HOME/kelto\n", "Profile", Type::EXPANDABLE_STRING, "$HOME/kelto", 0},
    {"TypeIgnoresCase", "A=String:x\n", "A", Type::STRING, "x", 0},
    {"Decimal", "Build=number:42\n", "Build", Type::NUMBER, "", 42},
    {"Hexadecimal", "Build=number: 0x1F \n", "Build", Type::NUMBER, "", 31},
    {"LargestNumber", "Build=number:4294967295\n", "Build", Type::NUMBER, "", 4294967295u},
    {"NumberTooLarge", "Build=number:4294967296\n", "Build", Type::OTHER, "", 0},
    {"NegativeNumber", "Build=number:-1\n", "Build", Type::OTHER, "", 0},
    {"NumberWithText", "Build=number:12abc\n", "Build", Type::OTHER, "", 0},
    {"EmptyNumber", "Build=number:\n", "Build", Type::OTHER, "", 0},
    {"UnknownType", "Data=binary:00ff\n", "Data", Type::OTHER, "", 0},
    {"NoType", "Directory=/opt/kelto\n", "Directory", Type::OTHER, "", 0},
    {"NamesIgnoreCase", "directory=string:x\n", "DIRECTORY", Type::STRING, "x", 0},
    {"LaterLineReplacesEarlier", "A=string:1\nA=number:2\n", "A", Type::NUMBER, "", 2},
    {"CommentsSkipped", "# A=string:1\n  ; A=string:2\n\n", "A", std::nullopt, "", 0},
    {"LineWithoutEqualsSkipped", "some words\nA=string:ok\n", "A", Type::STRING, "ok", 0},
    {"LastLineWithoutBreak", "A=string:1\nB=string:2", "B", Type::STRING, "2", 0},
    {"Absent", "A=string:1\n", "B", std::nullopt, "", 0},
};

class RegistryValueTest : public RegistryStoreTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(RegistryValueTest, ReadsTypedValues)
{
    const ValueCase& c = GetParam();
    // The backslashes of the key path opened below become directories, and the last part gets the
    // .conf ending.
    sandbox.writeFile("SOFTWARE/Orvane Games/Kelto.conf", c.file);
    const auto key = RegistryKey::openMachineKey("SOFTWARE\\Orvane Games\\Kelto");
    ASSERT_NE(key, nullptr);
    const auto value = key->value(c.valueName);
    // Presence is compared first. Where both sides agree that there is no value, the test ends
    // before either optional is dereferenced.
    ASSERT_EQ(value.has_value(), c.type.has_value());
    if (!value)
        return;
    EXPECT_EQ(value->type, *c.type);
    EXPECT_EQ(value->text, c.text);
    EXPECT_EQ(value->number, c.number);
    EXPECT_EQ(value->isString(), c.type == Type::STRING || c.type == Type::EXPANDABLE_STRING);
}

INSTANTIATE_TEST_SUITE_P(RegistryStore, RegistryValueTest, ::testing::ValuesIn(VALUE_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

struct KeyCase {
    const char* name;
    std::string path;
    bool opens;
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c)
{
    return out << c.name;
}

// The refused paths are judged by their parts and not by where they lead:
// SOFTWARE\..\SOFTWARE\Orvane Games\Kelto would resolve to the very file that opens in the first
// case.
const KeyCase KEY_CASES[] = {
    {"Present", "SOFTWARE\\Orvane Games\\Kelto", true},
    {"Missing", "SOFTWARE\\Orvane Games\\Other", false},
    {"DirectoryIsNoKey", "SOFTWARE\\Orvane Games", false},
    {"StepUpOutOfTheStore", "..\\outside", false},
    {"StepUpInside", "SOFTWARE\\..\\SOFTWARE\\Orvane Games\\Kelto", false},
    {"CurrentDirectoryPart", "SOFTWARE\\.\\Orvane Games\\Kelto", false},
    {"SlashInAPart", "SOFTWARE\\Orvane Games/Kelto", false},
    {"EmptyPart", "SOFTWARE\\\\Orvane Games\\Kelto", false},
    {"Empty", "", false},
    {"TooLargeToBeAKey", "SOFTWARE\\Huge", false},
};

class RegistryKeyTest : public RegistryStoreTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(RegistryKeyTest, OpensOnlyKeyFilesInsideTheStore)
{
    const KeyCase& c = GetParam();
    sandbox.writeFile("store/SOFTWARE/Orvane Games/Kelto.conf", "A=string:1\n");
    // Writing the placeholder creates a directory that bears the name of a key file, so the
    // DirectoryIsNoKey case meets something that exists but cannot be read as a key.
    sandbox.writeFile("store/SOFTWARE/Orvane Games.conf/placeholder", "");
    // 2 << 20 is 2097152 characters. They form one long comment line, which is valid content, so
    // the size alone is the reason for refusing it.
    sandbox.writeFile("store/SOFTWARE/Huge.conf", std::string(2 << 20, '#'));
    // This is the file that ..\outside would reach from the store. Since it exists, the case fails
    // if the step up is followed.
    sandbox.writeFile("outside.conf", "A=string:1\n");
    // Replaces the fixture's setting with a directory one level deeper, which leaves room inside
    // the sandbox for a file outside the store.
    environment.set("VANTOR_REGISTRY_DIR", (sandbox / "store").string());

    EXPECT_EQ(RegistryKey::openMachineKey(c.path) != nullptr, c.opens);
}

INSTANTIATE_TEST_SUITE_P(RegistryStore, RegistryKeyTest, ::testing::ValuesIn(KEY_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(RegistryStoreTest, AKeyKeepsWhatItReadWhenOpened)
{
    const fs::path file = sandbox.writeFile("A/B.conf", "A=string:before\n");
    const auto key = RegistryKey::openMachineKey("A\\B");
    ASSERT_NE(key, nullptr);
    sandbox.writeFile("A/B.conf", "A=string:after\n");
    // The file already says "after" here, so the old text can come only from what the key read
    // when it was opened.
    EXPECT_EQ(key->value("A")->text, "before");
    fs::remove(file);
    EXPECT_EQ(key->value("A")->text, "before");
    // A new opening goes back to the disk and finds the file gone, although the older key still
    // answers.
    EXPECT_EQ(RegistryKey::openMachineKey("A\\B"), nullptr);
}

TEST_F(RegistryStoreTest, OnlyAnAbsoluteDirectoryOverridesTheSystemOne)
{
    // The fixture has set the sandbox's absolute path, so this is the case in which the variable
    // is obeyed.
    EXPECT_EQ(Vantor::platform::machineRegistryDirectory(), sandbox.path().string());
    // A relative path would depend on the working directory. It is ignored, with the same result
    // as an unset variable.
    environment.set("VANTOR_REGISTRY_DIR", "relative/store");
    EXPECT_EQ(Vantor::platform::machineRegistryDirectory(), "/etc/vantor/registry");
    environment.unset("VANTOR_REGISTRY_DIR");
    EXPECT_EQ(Vantor::platform::machineRegistryDirectory(), "/etc/vantor/registry");
}

} // namespace
