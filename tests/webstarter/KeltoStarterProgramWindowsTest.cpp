// The handler program kelto-starter.exe on Windows, started the way the
// shell starts it for a kelto:// address. The game is not installed in the
// test's system, so an address whose token is accepted ends with "not
// installed" (3) and one whose token is refused with 2: which of the two
// shows what the program made of the characters it was given.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring starterProgram()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    const std::wstring path(buffer.data(), length);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"kelto-starter.exe";
}

// Runs the program with the command line's arguments (after its name) and
// gives its exit code.
DWORD runStarter(const std::wstring& arguments)
{
    const std::wstring program = starterProgram();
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

} // namespace
