// The Windows Installer's component records as kept in the machine-wide
// store of a sandbox.
#include "platform/WindowsInstaller.h"

#include "platform/RegistryStore.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cerrno>

namespace fs = boost::filesystem;
using namespace Vantor::platform;

namespace {

const char PRODUCT[] = "{12345678-9ABC-DEF0-1234-56789ABCDEF0}";
// The product code as the store spells it: the first three groups are reversed and the digits of
// the last two are swapped in pairs. 12345678 becomes 87654321, 9ABC becomes CBA9, DEF0 becomes
// 0FED, 1234 becomes 2143, and 56789ABCDEF0 becomes 6587A9CBED0F.
const char PACKED_PRODUCT[] = "87654321CBA90FED21436587A9CBED0F";
const char COMPONENT[] = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
// The file behind the key that componentKeyPath gives for COMPONENT, with slashes for backslashes
// and the .conf ending. The two must agree, or the queries would look past the records written
// here.
const char COMPONENT_FILE[] =
    "SOFTWARE/Microsoft/Windows/CurrentVersion/Installer/UserData/S-1-5-18/Components/"
    "33221100554477668899AABBCCDDEEFF.conf";

struct PackingCase {
    const char* name;
    const char* code;
    const char* packed; // empty: no code
};

std::ostream& operator<<(std::ostream& out, const PackingCase& c)
{
    return out << c.name;
}

// The refused codes are mostly near misses, each with one thing wrong: no braces, a dash one place
// early, a G among the digits, a digit too few. PathInside matters because the packed code becomes
// part of a key path, where a step upwards must not appear.
const PackingCase PACKING_CASES[] = {
    {"Braced", PRODUCT, PACKED_PRODUCT},
    {"LowerCaseDigits", "{12345678-9abc-def0-1234-56789abcdef0}", PACKED_PRODUCT},
    {"Component", COMPONENT, "33221100554477668899AABBCCDDEEFF"},
    {"WithoutBraces", "12345678-9ABC-DEF0-1234-56789ABCDEF0", ""},
    {"AlreadyPacked", PACKED_PRODUCT, ""},
    {"DashMisplaced", "{1234567-89ABC-DEF0-1234-56789ABCDEF0}", ""},
    {"NotHexadecimal", "{12345678-9ABC-DEF0-1234-56789ABCDEFG}", ""},
    {"OneDigitShort", "{12345678-9ABC-DEF0-1234-56789ABCDEF}", ""},
    {"PathInside", "{12345678-9ABC-DEF0-1234-56789ABC\\..}", ""},
    {"Empty", "", ""},
};

class PackingTest : public ::testing::TestWithParam<PackingCase> {};

TEST_P(PackingTest, PacksOnlyBracedCodes)
{
    const PackingCase& c = GetParam();
    EXPECT_EQ(packedInstallerCode(c.code), c.packed);
    const std::string key = componentKeyPath(c.code);
    // A code that cannot be packed must give an empty key path, and not the path of the Components
    // key with nothing after it.
    const std::string expected = std::string(c.packed).empty()
        ? std::string()
        : std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\")
            + c.packed;
    EXPECT_EQ(key, expected);
}

INSTANTIATE_TEST_SUITE_P(WindowsInstaller, PackingTest, ::testing::ValuesIn(PACKING_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

class WindowsInstallerTest : public ::testing::Test {
protected:
    // The store is a subdirectory of the sandbox, which keeps its keys apart from the library file
    // that they point to.
    WindowsInstallerTest() { environment.set("VANTOR_REGISTRY_DIR", (sandbox / "registry").string()); }

    fs::path writeComponentKey(const std::string& content) const
    {
        return sandbox.writeFile(fs::path("registry") / COMPONENT_FILE, content);
    }

    ComponentPath query(size_t buffer = 512) { return WindowsInstaller::system().componentPath(PRODUCT, COMPONENT, buffer); }

    Vantor::test::TestSandbox sandbox;
    Vantor::test::ScopedEnvironment environment;
    // Its initialiser writes into the sandbox, so it must stay declared after it: members are
    // initialised in the order of declaration.
    fs::path library = sandbox.writeFile("air/Adobe AIR.dll", "library");
};

struct PathCase {
    const char* name;
    std::string key; // the component key's lines; "-" for no key; {library} is the existing file
    long state;
    bool withPath;
};

std::ostream& operator<<(std::ostream& out, const PathCase& c)
{
    return out << c.name;
}

// A recorded path whose file is gone is still given, with the state ABSENT. A missing key, a
// record for another product, a number or a relative path gives no path and the state UNKNOWN.
const PathCase PATH_CASES[] = {
    {"Installed", "87654321CBA90FED21436587A9CBED0F = string:{library}\n", INSTALL_STATE_LOCAL, true},
    {"NameIgnoresCase", "87654321cba90fed21436587a9cbed0f=string:{library}\n", INSTALL_STATE_LOCAL, true},
    {"FileGone", "87654321CBA90FED21436587A9CBED0F = string:{library}.old\n", INSTALL_STATE_ABSENT, true},
    {"NoKey", "-", INSTALL_STATE_UNKNOWN, false},
    {"OtherProductOnly", "11111111222233334444555555555555 = string:{library}\n", INSTALL_STATE_UNKNOWN, false},
    {"NotAString", "87654321CBA90FED21436587A9CBED0F = number:3\n", INSTALL_STATE_UNKNOWN, false},
    {"RelativePath", "87654321CBA90FED21436587A9CBED0F = string:air/Adobe AIR.dll\n", INSTALL_STATE_UNKNOWN, false},
};

class ComponentPathTest : public WindowsInstallerTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ComponentPathTest, AnswersFromTheStore)
{
    const PathCase& c = GetParam();
    if (c.key != "-") {
        std::string key = c.key;
        // The sandbox's path is not known when the table is built, so the nine characters of the
        // placeholder are replaced here. In the FileGone case the ".old" after it stays, which
        // yields a file that does not exist.
        const size_t at = key.find("{library}");
        if (at != std::string::npos)
            key.replace(at, 9, library.string());
        writeComponentKey(key);
    }
    const ComponentPath answer = query();
    EXPECT_EQ(answer.state, c.state);
    EXPECT_EQ(answer.isLocal(), c.state == INSTALL_STATE_LOCAL);
    // Comparing directories lets one check serve both Installed and FileGone, whose file names
    // differ by ".old". An empty answer has an empty parent, which covers the cases without a
    // path.
    EXPECT_EQ(answer.path.parent_path(), c.withPath ? library.parent_path() : fs::path());
}

INSTANTIATE_TEST_SUITE_P(WindowsInstaller, ComponentPathTest, ::testing::ValuesIn(PATH_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(WindowsInstallerTest, APathThatDoesNotFitTheBufferIsNotGiven)
{
    writeComponentKey(std::string(PACKED_PRODUCT) + "=string:" + library.string() + "\n");
    const size_t length = library.string().size();
    // The buffer must also hold the terminating null: a path of 40 characters fits into 41 and not
    // into 40.
    EXPECT_EQ(query(length + 1).state, INSTALL_STATE_LOCAL);
    const ComponentPath cut = query(length);
    EXPECT_EQ(cut.state, INSTALL_STATE_MORE_DATA);
    EXPECT_TRUE(cut.path.empty());
}

TEST_F(WindowsInstallerTest, CodesThatAreNoCodesAreRefused)
{
    // One bad code at a time, beside a valid one, so that each of the two arguments is shown to be
    // checked.
    EXPECT_EQ(WindowsInstaller::system().componentPath("Kelto", COMPONENT, 512).state, INSTALL_STATE_INVALID_ARGUMENT);
    EXPECT_EQ(WindowsInstaller::system().componentPath(PRODUCT, "..", 512).state, INSTALL_STATE_INVALID_ARGUMENT);
}

// A value set through the key replaces the old one of any case, keeps the
// rest of the key as it was, and is what the next question finds.
TEST_F(WindowsInstallerTest, ASetValueReplacesTheOldOneAndIsFoundAtOnce)
{
    // The key holds the value twice, in different case, with mixed line breaks and no break at the
    // end. This shows whether both old lines go and whether the other lines keep their bytes.
    const fs::path file = writeComponentKey("# installed by the runtime\r\n"
                                            "11111111222233334444555555555555 = string:/opt/air/Adobe AIR.dll\r\n"
                                            "87654321cba90fed21436587a9cbed0f = string:/old/Adobe AIR.dll\n"
                                            "87654321CBA90FED21436587A9CBED0F = string:/older/Adobe AIR.dll");
    std::unique_ptr<WritableRegistryKey> key;
    ASSERT_EQ(WindowsInstaller::system().openMachineKey(componentKeyPath(COMPONENT), RegistryView::DEFAULT, key), 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->setString(PACKED_PRODUCT, library.wstring()), 0);
    EXPECT_EQ(key->flush(), 0);
    EXPECT_EQ(key->close(), 0);

    // Two old lines have become one, with the name spelled as it was passed and a line break
    // added. The comment and the other product keep their \r\n.
    EXPECT_EQ(Vantor::test::readFile(file), "# installed by the runtime\r\n"
                                            "11111111222233334444555555555555 = string:/opt/air/Adobe AIR.dll\r\n"
                                            "87654321CBA90FED21436587A9CBED0F = string:"
                                                + library.string() + "\n");
    const ComponentPath answer = query();
    EXPECT_EQ(answer.state, INSTALL_STATE_LOCAL);
    EXPECT_EQ(answer.path, library);
}

TEST_F(WindowsInstallerTest, TextIsWrittenAsUtf8)
{
    // An empty file is enough for the key to exist; without it, opening would fail.
    writeComponentKey("");
    std::unique_ptr<WritableRegistryKey> key;
    ASSERT_EQ(WindowsInstaller::system().openMachineKey(componentKeyPath(COMPONENT), RegistryView::VIEW_32, key), 0);
    // The last character lies beyond U+FFFF and takes four bytes in UTF-8, while each accented
    // letter takes two.
    EXPECT_EQ(key->setString("Name", L"/opt/\u00e9t\u00e9/\U0001F3AE"), 0);
    // The key is opened afresh while the writing one has been neither flushed nor closed, so
    // setString itself must have brought the value to the store.
    EXPECT_EQ(RegistryKey::openMachineKey(componentKeyPath(COMPONENT))->value("Name")->text,
              "/opt/\xC3\xA9t\xC3\xA9/\xF0\x9F\x8E\xAE");
}

struct RefusedCase {
    const char* name;
    std::string valueName;
    std::wstring text;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c)
{
    return out << c.name;
}

// Each of these would be read back as something else. The line break would add a second value
// named Other, an equals sign would cut the name short, blanks around a name are dropped on
// reading, and a leading # makes the line a comment. A lone surrogate has no UTF-8 form.
const RefusedCase REFUSED_CASES[] = {
    {"LineBreakInText", "Name", L"/opt/a\nOther = string:/b"},
    {"CarriageReturnInText", "Name", L"/opt/a\r"},
    {"EqualsInName", "Na=me", L"/opt/a"},
    {"BlankAroundName", " Name", L"/opt/a"},
    {"CommentName", "#Name", L"/opt/a"},
    {"EmptyName", "", L"/opt/a"},
    {"LineBreakInName", "Na\nme", L"/opt/a"},
    {"Surrogate", "Name", std::wstring(1, static_cast<wchar_t>(0xD800))},
};

class RefusedValueTest : public WindowsInstallerTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedValueTest, WhatALineCannotHoldIsRefusedAndNothingChanges)
{
    const RefusedCase& c = GetParam();
    // The key already holds a value called Name, so a refused write that still removed or replaced
    // it would show in the file.
    const fs::path file = writeComponentKey("Name = string:/before\n");
    std::unique_ptr<WritableRegistryKey> key;
    ASSERT_EQ(WindowsInstaller::system().openMachineKey(componentKeyPath(COMPONENT), RegistryView::DEFAULT, key), 0);
    EXPECT_EQ(key->setString(c.valueName, c.text), EINVAL);
    EXPECT_EQ(Vantor::test::readFile(file), "Name = string:/before\n");
}

INSTANTIATE_TEST_SUITE_P(WindowsInstaller, RefusedValueTest, ::testing::ValuesIn(REFUSED_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(WindowsInstallerTest, OnlyAnExistingKeyOpensAndAClosedOneWritesNothing)
{
    std::unique_ptr<WritableRegistryKey> key;
    // Opening must not create the key, whichever view is asked for; the pointer stays null and no
    // file appears.
    for (const RegistryView view : {RegistryView::DEFAULT, RegistryView::VIEW_64, RegistryView::VIEW_32})
        EXPECT_EQ(WindowsInstaller::system().openMachineKey(componentKeyPath(COMPONENT), view, key), ENOENT);
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(fs::exists(sandbox / "registry" / COMPONENT_FILE));
    // A malformed path is told apart from a missing key: EINVAL here, ENOENT above.
    EXPECT_EQ(WindowsInstaller::system().openMachineKey("SOFTWARE\\..\\x", RegistryView::DEFAULT, key), EINVAL);

    const fs::path file = writeComponentKey("");
    ASSERT_EQ(WindowsInstaller::system().openMachineKey(componentKeyPath(COMPONENT), RegistryView::DEFAULT, key), 0);
    EXPECT_EQ(key->close(), 0);
    // After close the object still exists but answers EBADF, to a write as well as to a second
    // close, and the file stays empty.
    EXPECT_EQ(key->setString("Name", L"/x"), EBADF);
    EXPECT_EQ(key->close(), EBADF);
    EXPECT_EQ(Vantor::test::readFile(file), "");
}

} // namespace
