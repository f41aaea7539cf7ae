#include "platform/ProcessSpawner.h"
#include "platform/WideText_win32.h"

#include <windows.h>

#include <cerrno>
#include <process.h>

namespace Vantor::platform {

namespace {

// The C runtime joins the arguments with spaces into one command line that
// the new program splits again; without quotes an argument with a space
// would arrive as two, and an empty one not at all.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring result = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only in front of a quote.
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    result += L'"';
    return result;
}

} // namespace

SpawnResult spawnProcess(const std::vector<std::string>& commandLine, SpawnMode mode)
{
    if (commandLine.empty())
        return {-1, EINVAL};
    const std::wstring program = detail::widen(commandLine.front());
    std::vector<std::wstring> arguments;
    for (const std::string& argument : commandLine)
        arguments.push_back(quoted(detail::widen(argument)));
    std::vector<const wchar_t*> argv;
    for (const std::wstring& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    errno = 0;
    const intptr_t result = ::_wspawnvp(mode == SpawnMode::Wait ? _P_WAIT : _P_NOWAIT, program.c_str(), argv.data());
    if (result == -1)
        return {-1, errno};
    if (mode == SpawnMode::Wait)
        return {static_cast<int32_t>(result), 0};
    // The handle only serves to learn the identifier; keeping it open would
    // keep the ended process's entry alive in the system.
    const HANDLE process = reinterpret_cast<HANDLE>(result);
    const DWORD id = ::GetProcessId(process);
    ::CloseHandle(process);
    return {static_cast<int32_t>(id), 0};
}

} // namespace Vantor::platform
