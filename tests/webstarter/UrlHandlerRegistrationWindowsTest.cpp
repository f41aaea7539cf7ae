// The web starter's kelto:// registration on Windows, through the library's
// exports and the real registry. The current user's hive is redirected to a
// scratch key for the whole run, so the user's own handlers are never seen
// nor touched. The library must lie beside this program; its handler
// program "kelto-starter.exe" is put beside both when the build has not.

#include "KeltoStarter.h"
#include "platform/ExecutablePath.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// This path lies in the user's real hive. It is therefore only valid outside the redirection: it
// is created before that begins and deleted after it ends.
const wchar_t SCRATCH_KEY[] = L"Software\\VantorTests\\UrlHandlerRegistration";
const wchar_t SCHEME_KEY[] = L"Software\\Classes\\kelto";
const wchar_t COMMAND_KEY[] = L"Software\\Classes\\kelto\\shell\\open\\command";
const wchar_t ICON_KEY[] = L"Software\\Classes\\kelto\\DefaultIcon";

// Gives the value only if it is stored as REG_SZ and fits the buffer; a missing key or another
// type gives nothing. A null name reads the key's default value. An empty text is a result of its
// own, which lets a test tell an empty value from a missing one.
std::optional<std::wstring> readText(const wchar_t* key, const wchar_t* name)
{
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buffer);
}

// Creates the key if it does not exist yet. The type is only a label on the same bytes,
// terminating null included: L"binary" is stored as 7 * 2 = 14 bytes even as REG_BINARY.
void writeText(const wchar_t* key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ)
{
    const DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, type, text.c_str(), size), ERROR_SUCCESS);
}

// The value's type and bytes as stored.
std::optional<std::pair<DWORD, std::vector<BYTE>>> readRaw(const wchar_t* key, const wchar_t* name)
{
    std::vector<BYTE> data(2048);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    // RRF_NOEXPAND keeps %ProgramFiles% as it is stored, so an expandable command can be compared
    // exactly.
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    // The call has set size to the bytes actually read. Without the cut, two results would also be
    // compared over the unused rest of the buffer.
    data.resize(size);
    return std::make_pair(type, data);
}

bool keyExists(const wchar_t* key)
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(opened);
    return true;
}

class UrlHandlerRegistrationWindowsTest : public testing::Test {
protected:
    // The scratch key must be created before the redirection, while HKEY_CURRENT_USER still means
    // the real hive.
    static void SetUpTestSuite()
    {
        program_ = (Vantor::platform::currentExecutablePath().parent_path() / L"kelto-starter.exe").wstring();
        if (::GetFileAttributesW(program_.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // An empty file is enough, since these tests only compare its path and never run it.
            // CREATE_NEW fails rather than overwrite a program that appeared in the meantime.
            const HANDLE file = ::CreateFileW(program_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            ::CloseHandle(file);
            createdProgram_ = true;
        }
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, SCRATCH_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &scratch_, nullptr),
                  ERROR_SUCCESS);
        // The redirection holds for the whole process, so the library's own registry calls end up
        // in the scratch key too.
        ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, scratch_), ERROR_SUCCESS);
    }

    // The redirection has to end first. Otherwise SCRATCH_KEY would be looked up inside the
    // scratch key itself and the real one would stay behind.
    static void TearDownTestSuite()
    {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegCloseKey(scratch_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, SCRATCH_KEY);
        // Its parent too, unless something else keeps keys there.
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VantorTests");
        // A program that the build had put there is left in place.
        if (createdProgram_)
            ::DeleteFileW(program_.c_str());
    }

    // Runs after the redirection is set up, so it clears the scheme in the scratch key. Its result
    // is ignored because there may be nothing to delete.
    void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, SCHEME_KEY); }

    // The shell puts the address in place of %1; the quotes keep the program path and the address
    // one argument each.
    static std::wstring ourCommand() { return L"\"" + program_ + L"\" \"%1\""; }

    static inline std::wstring program_;
    static inline bool createdProgram_ = false;
    static inline HKEY scratch_ = nullptr;
};

TEST_F(UrlHandlerRegistrationWindowsTest, RegistersTheProgramBesideTheLibraryAndRemovesItAgain)
{
    ASSERT_EQ(DllRegisterServer(), KELTO_REGISTERED);
    EXPECT_EQ(readText(SCHEME_KEY, nullptr), L"URL:Kelto 2.0 Web Launcher Protocol");
    // The value has to exist although it is empty: Windows takes its presence as the sign of a URL
    // protocol. A missing value would give nothing here and fail.
    EXPECT_EQ(readText(SCHEME_KEY, L"URL Protocol"), L"");
    EXPECT_EQ(readText(ICON_KEY, nullptr), L"\"" + program_ + L"\",0");
    EXPECT_EQ(readText(COMMAND_KEY, nullptr), ourCommand());

    // Registering again changes nothing.
    ASSERT_EQ(DllRegisterServer(), KELTO_REGISTERED);
    EXPECT_EQ(readText(COMMAND_KEY, nullptr), ourCommand());

    EXPECT_EQ(DllUnregisterServer(), KELTO_REGISTERED);
    EXPECT_FALSE(keyExists(SCHEME_KEY));
    // Nothing left to remove is no failure.
    EXPECT_EQ(DllUnregisterServer(), KELTO_REGISTERED);
}

TEST_F(UrlHandlerRegistrationWindowsTest, LeavesAnotherProgramsHandlerAlone)
{
    // The third row rules out a comparison by prefix: "kelto-starter.exe.bat" begins with the
    // handler's file name but is another program. The last two rows hold commands that are not
    // stored as plain REG_SZ text, which must count as foreign as well.
    const struct {
        const char* what;
        const wchar_t* command;
        DWORD type;
    } cases[] = {
        {"quoted", L"\"C:\\Program Files\\Other\\other.exe\" \"%1\"", REG_SZ},
        {"unquoted", L"C:\\Other\\other.exe %1", REG_SZ},
        {"a program whose name only starts like ours", L"\"C:\\Other\\kelto-starter.exe.bat\" \"%1\"", REG_SZ},
        {"an expandable command", L"\"%ProgramFiles%\\Other\\other.exe\" \"%1\"", REG_EXPAND_SZ},
        {"a command that is not text", L"binary", REG_BINARY},
    };
    for (const auto& c : cases) {
        // SetUp runs once for the whole test, so each row has to clear what the previous one
        // wrote.
        SCOPED_TRACE(c.what);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, SCHEME_KEY);
        writeText(SCHEME_KEY, nullptr, L"URL:Other Protocol");
        writeText(COMMAND_KEY, nullptr, c.command, c.type);
        // Compared as type and bytes, because readText gives nothing for the binary command.
        const auto before = readRaw(COMMAND_KEY, nullptr);
        ASSERT_TRUE(before.has_value());

        // Registering reports the refusal, while unregistering reports success and leaves the
        // handler in place. The missing icon key below shows that the refusal came before anything
        // was written.
        EXPECT_EQ(DllRegisterServer(), KELTO_SELFREG_E_CLASS);
        EXPECT_EQ(DllUnregisterServer(), KELTO_REGISTERED);
        EXPECT_EQ(readText(SCHEME_KEY, nullptr), L"URL:Other Protocol");
        EXPECT_EQ(readRaw(COMMAND_KEY, nullptr), before);
        EXPECT_FALSE(readText(ICON_KEY, nullptr).has_value());
    }
}

TEST_F(UrlHandlerRegistrationWindowsTest, TakesOverFromAStarterInstalledElsewhereButDoesNotRemoveIt)
{
    // Same file name in capitals and in another directory. Registering goes by the name,
    // regardless of case, and replaces the command; unregistering wants this program's own path
    // and leaves it alone.
    const std::wstring elsewhere = L"\"C:\\Old Place\\KELTO-STARTER.EXE\" \"%1\"";
    writeText(COMMAND_KEY, nullptr, elsewhere);

    // That installation's handler is its own to remove.
    EXPECT_EQ(DllUnregisterServer(), KELTO_REGISTERED);
    EXPECT_EQ(readText(COMMAND_KEY, nullptr), elsewhere);

    EXPECT_EQ(DllRegisterServer(), KELTO_REGISTERED);
    EXPECT_EQ(readText(COMMAND_KEY, nullptr), ourCommand());
    EXPECT_EQ(DllUnregisterServer(), KELTO_REGISTERED);
    EXPECT_FALSE(keyExists(SCHEME_KEY));
}

} // namespace
