// The handler program kelto-starter.exe on Windows, started the way the
// shell starts it for a kelto:// address. The game is not installed in the
// test's system, so an address whose token is accepted ends with "not
// installed" (3) and one whose token is refused with 2: which of the two
// shows what the program made of the characters it was given.

#include "platform/ExecutablePath.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Runs the program with the command line's arguments (after its name) and
// gives its exit code.
DWORD runStarter(const std::wstring& arguments)
{
    const std::wstring program =
        (Vantor::platform::currentExecutablePath().parent_path() / L"kelto-starter.exe").wstring();
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process))
        << "error " << ::GetLastError();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

struct StarterCase {
    const wchar_t* arguments;
    DWORD exitCode;
};

class KeltoStarterProgramWindowsTest : public testing::TestWithParam<StarterCase> {};

TEST_P(KeltoStarterProgramWindowsTest, ReadsItsArgumentsWhole)
{
    EXPECT_EQ(runStarter(GetParam().arguments), GetParam().exitCode) << GetParam().arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, KeltoStarterProgramWindowsTest,
    testing::Values(
        // A plain token: accepted, the game is missing.
        StarterCase{L"kelto://start?token=AbC123", 3},
        // Characters outside the ANSI code page reach the parser as they
        // are: a full-width quotation mark is not the quote that would end
        // the launcher's argument (through the ANSI code page it becomes
        // one, and the token is refused).
        StarterCase{L"kelto://start?token=Ab\xFF02" L"C", 3},
        StarterCase{L"kelto://start?token=\x65E5\x672C", 3},
        // Refused addresses and a wrong command line.
        StarterCase{L"kelto://start?token=", 2},
        StarterCase{L"", 64},
        StarterCase{L"kelto://start?token=a kelto://start?token=b", 64}));

bool schemeRegistered()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\kelto\\shell\\open\\command", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

// The installer's and the player's way to (un)install the handler: the
// program itself, in the test's own wine prefix or Windows user.
TEST(KeltoStarterProgramWindowsRegistrationTest, RegistersAndUnregistersTheHandler)
{
    ASSERT_FALSE(schemeRegistered()) << "another kelto:// handler is installed for this user";
    EXPECT_EQ(runStarter(L"--register"), 0u);
    EXPECT_TRUE(schemeRegistered());
    EXPECT_EQ(runStarter(L"--unregister"), 0u);
    EXPECT_FALSE(schemeRegistered());
}

} // namespace
