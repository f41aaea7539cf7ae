#include "LauncherStart.h"

#include <windows.h>

#include <shellapi.h>
#include <versionhelpers.h>

#include <filesystem>

namespace KeltoStarter {

namespace {

// The standard library's path type converts UTF-8 to the system's wide text.
std::wstring widen(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

} // namespace

// The launcher writes into the game's directory and the machine's registry,
// so from Vista on the shell is asked to elevate it ("runas"); a refused
// elevation is a failed start. The token was checked to hold no blank or
// quote, so the launcher splits the parameters back into "-t" and the token.
bool startLauncherProgram(const std::string& program, const std::string& token, const std::string& directory)
{
    const std::wstring file = widen(program);
    const std::wstring parameters = L" -t " + widen(token);
    const std::wstring workingDirectory = widen(directory);

    SHELLEXECUTEINFOW request = {};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_NOCLOSEPROCESS;
    request.lpVerb = ::IsWindowsVistaOrGreater() ? L"runas" : L"open";
    request.lpFile = file.c_str();
    request.lpParameters = parameters.c_str();
    request.lpDirectory = workingDirectory.c_str();
    request.nShow = SW_SHOW;
    if (!::ShellExecuteExW(&request))
        return false;
    if (request.hProcess != nullptr)
        ::CloseHandle(request.hProcess);
    return true;
}

} // namespace KeltoStarter
