// Keys of the machine-wide store as the system holds them: written by the
// fixture the way an installer would, read and written back through the
// program's own access.
#include "platform/RegistryStore.h"
#include "platform/WindowsInstaller.h"

#include "support/platform/ScopedMachineKey.h"

#include <gtest/gtest.h>

using namespace Vantor::platform;
using Type = RegistryValue::Type;

namespace {

// Both identifiers are well formed, so in a malformed row below just one argument is at fault.
const char PRODUCT[] = "{12345678-9ABC-DEF0-1234-56789ABCDEF0}";
const char COMPONENT[] = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

class MachineRegistryKeyTest : public ::testing::Test {
protected:
    // Writes one value of each type before every test, as the fixture is built anew for each.
    MachineRegistryKeyTest()
    {
        key.setString("Directory", "C:\\Games\\K\u00e9lto \u65e5\u672c");
        // The variable stays unexpanded in the store, and the tests expect it back in that form,
        // together with its type.
        key.setExpandableString("Profile", "%APPDATA%\\Kelto");
        // Above 2147483647, the largest signed 32-bit number: read as signed it would come back as
        // -294967296.
        key.setNumber("Build", 4000000000u);
    }

    Vantor::test::ScopedMachineKey key;
};

struct ValueCase {
    const char* name; // as asked, in any case
    Type type;
    // Empty for a number, just as the number is 0 for the two string types: the field that does
    // not apply is checked too.
    std::string text;
    uint32_t number;
};

TEST_F(MachineRegistryKeyTest, ValuesKeepTheirTypesAndNamesIgnoreCase)
{
    const ValueCase cases[] = {
        {"Directory", Type::STRING, "C:\\Games\\K\u00e9lto \u65e5\u672c", 0},
        {"directory", Type::STRING, "C:\\Games\\K\u00e9lto \u65e5\u672c", 0},
        {"PROFILE", Type::EXPANDABLE_STRING, "%APPDATA%\\Kelto", 0},
        {"Build", Type::NUMBER, "", 4000000000u},
    };
    const auto opened = RegistryKey::openMachineKey(key.path());
    ASSERT_NE(opened, nullptr);
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = opened->value(c.name);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->text, c.text);
        EXPECT_EQ(value->number, c.number);
    }
    // A missing value is told apart from one that is present but empty.
    EXPECT_EQ(opened->value("Missing"), std::nullopt);
}

TEST_F(MachineRegistryKeyTest, AMissingKeyIsNothing)
{
    EXPECT_EQ(RegistryKey::openMachineKey(key.path() + "\\Missing"), nullptr);
}

TEST_F(MachineRegistryKeyTest, TheInstallerOpensOnlyExistingKeys)
{
    // Failure shows twice: a status other than 0, and a pointer that stays null.
    std::unique_ptr<WritableRegistryKey> opened;
    EXPECT_NE(WindowsInstaller::system().openMachineKey(key.path() + "\\Missing", RegistryView::DEFAULT, opened), 0);
    EXPECT_EQ(opened, nullptr);
}

TEST_F(MachineRegistryKeyTest, AValueTheInstallerSetsIsReadBack)
{
    std::unique_ptr<WritableRegistryKey> opened;
    ASSERT_EQ(WindowsInstaller::system().openMachineKey(key.path(), RegistryView::DEFAULT, opened), 0);
    ASSERT_NE(opened, nullptr);
    // Goes in as wide text and is expected back as UTF-8. Setting, flushing and closing each
    // report 0 on success, and the value is then read through a new opening under a name in lower
    // case.
    EXPECT_EQ(opened->setString("Written", L"C:\\Program Files\\donn\u00e9es"), 0);
    EXPECT_EQ(opened->flush(), 0);
    EXPECT_EQ(opened->close(), 0);

    const auto value = RegistryKey::openMachineKey(key.path())->value("written");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, Type::STRING);
    EXPECT_EQ(value->text, "C:\\Program Files\\donn\u00e9es");
}

struct InstallerCase {
    const char* name;
    const char* product;
    const char* component;
    long state;
};

// Lets the test framework print a row by its name in messages; without it the bytes of the struct
// would be dumped.
std::ostream& operator<<(std::ostream& out, const InstallerCase& c)
{
    return out << c.name;
}

// A well-formed pair that is not installed is unknown, while a malformed product or component is
// an invalid argument. In each case the path stays empty.
const InstallerCase INSTALLER_CASES[] = {
    {"UnknownComponent", PRODUCT, COMPONENT, INSTALL_STATE_UNKNOWN},
    {"MalformedProduct", "Kelto", COMPONENT, INSTALL_STATE_INVALID_ARGUMENT},
    {"MalformedComponent", PRODUCT, "{00112233}", INSTALL_STATE_INVALID_ARGUMENT},
};

class WindowsInstallerOnTheSystemTest : public ::testing::TestWithParam<InstallerCase> {};

TEST_P(WindowsInstallerOnTheSystemTest, AnswersForComponentsItDoesNotKnow)
{
    const InstallerCase& c = GetParam();
    const ComponentPath answer = WindowsInstaller::system().componentPath(c.product, c.component, 512);
    EXPECT_EQ(answer.state, c.state);
    EXPECT_TRUE(answer.path.empty());
}

// The row names become part of the test names, so they must be unique and made of ASCII letters
// and digits.
INSTANTIATE_TEST_SUITE_P(WindowsInstaller, WindowsInstallerOnTheSystemTest, ::testing::ValuesIn(INSTALLER_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
