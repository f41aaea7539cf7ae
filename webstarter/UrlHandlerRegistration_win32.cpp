// A page that links to a kelto:// address reaches the program that the
// registry names as the scheme's URL protocol handler. Registering writes
// that handler for the current user, which needs no administrator; the
// class key of the scheme holds nothing else, so unregistering removes it
// whole, but only while it still names this installation's program.

#include "KeltoStarter.h"

#include "KeltoStarterIdentity.h"
#include "platform/WideText_win32.h"

#include <shlobj.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

using Vantor::platform::detail::widen;

namespace KeltoStarter {

namespace {

const wchar_t PROGRAM_NAME[] = L"kelto-starter.exe";
const wchar_t COMMAND_KEY[] = L"shell\\open\\command";
const wchar_t ICON_KEY[] = L"DefaultIcon";
const wchar_t URL_PROTOCOL_VALUE[] = L"URL Protocol";

std::wstring schemeKeyPath()
{
    return L"Software\\Classes\\" + widen(URL_SCHEME);
}

std::optional<std::wstring> moduleFileName(HMODULE module)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::nullopt;
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        if (buffer.size() >= 32768) // the longest path Windows has
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// The handler program is installed beside this library.
std::optional<std::wstring> handlerProgram()
{
    HMODULE library = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&DllRegisterServer), &library))
        return std::nullopt;
    const std::optional<std::wstring> libraryPath = moduleFileName(library);
    if (!libraryPath)
        return std::nullopt;
    const size_t separator = libraryPath->find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return std::nullopt;
    std::wstring program = libraryPath->substr(0, separator + 1) + PROGRAM_NAME;
    const DWORD attributes = ::GetFileAttributesW(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    return program;
}

std::wstring quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

std::wstring openCommand(const std::wstring& program)
{
    return quoted(program) + L" \"%1\"";
}

// The command that opens the scheme's addresses now. A command that is
// there but cannot be read as text counts as someone else's.
struct Command {
    bool present = false;
    std::optional<std::wstring> text;
};

Command currentCommand()
{
    const std::wstring path = schemeKeyPath() + L"\\" + COMMAND_KEY;
    const DWORD types = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    DWORD size = 0;
    const LSTATUS found = ::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, types, nullptr, nullptr, &size);
    if (found == ERROR_FILE_NOT_FOUND)
        return {};
    if (found != ERROR_SUCCESS)
        return {true, std::nullopt};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, types, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
        return {true, std::nullopt};
    return {true, std::wstring(buffer.data())};
}

// The program a command starts: its first argument, quoted or not.
std::wstring commandProgram(const std::wstring& command)
{
    if (!command.empty() && command.front() == L'"') {
        const size_t end = command.find(L'"', 1);
        return command.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
    }
    return command.substr(0, command.find(L' '));
}

bool sameText(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE)
        == CSTR_EQUAL;
}

std::wstring fileName(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

enum class Handler { NONE, THIS_PROGRAM, A_STARTER, FOREIGN };

// Who handles the scheme now: a starter installed elsewhere may be
// replaced by this one, any other program is the user's choice.
Handler currentHandler(const std::wstring& program)
{
    const Command command = currentCommand();
    if (!command.present)
        return Handler::NONE;
    if (!command.text)
        return Handler::FOREIGN;
    const std::wstring current = commandProgram(*command.text);
    if (sameText(current, program))
        return Handler::THIS_PROGRAM;
    return sameText(fileName(current), PROGRAM_NAME) ? Handler::A_STARTER : Handler::FOREIGN;
}

bool setText(HKEY key, const wchar_t* subKey, const wchar_t* name, const std::wstring& text)
{
    const DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return ::RegSetKeyValueW(key, subKey, name, REG_SZ, text.c_str(), size) == ERROR_SUCCESS;
}

bool writeHandler(HKEY scheme, const std::wstring& program)
{
    const std::wstring description = L"URL:" + widen(PRODUCT_DESCRIPTION) + L" Protocol";
    return setText(scheme, nullptr, nullptr, description) && setText(scheme, nullptr, URL_PROTOCOL_VALUE, L"")
        && setText(scheme, ICON_KEY, nullptr, quoted(program) + L",0")
        && setText(scheme, COMMAND_KEY, nullptr, openCommand(program));
}

void announceAssociationChange()
{
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

} // namespace

} // namespace KeltoStarter

using namespace KeltoStarter;

extern "C" int32_t DllRegisterServer(void)
{
    const auto program = handlerProgram();
    if (!program || currentHandler(*program) == Handler::FOREIGN)
        return KELTO_SELFREG_E_CLASS;
    HKEY scheme = nullptr;
    DWORD disposition = 0;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, schemeKeyPath().c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                          &scheme, &disposition)
        != ERROR_SUCCESS)
        return KELTO_SELFREG_E_CLASS;
    const bool written = writeHandler(scheme, *program);
    ::RegCloseKey(scheme);
    if (!written) {
        // Half a handler would send the addresses nowhere; one that was
        // there before keeps what could not be replaced.
        if (disposition == REG_CREATED_NEW_KEY)
            ::RegDeleteTreeW(HKEY_CURRENT_USER, schemeKeyPath().c_str());
        return KELTO_SELFREG_E_CLASS;
    }
    announceAssociationChange();
    return KELTO_REGISTERED;
}

extern "C" int32_t DllUnregisterServer(void)
{
    const auto program = handlerProgram();
    if (!program)
        return KELTO_SELFREG_E_CLASS;
    if (currentHandler(*program) != Handler::THIS_PROGRAM)
        return KELTO_REGISTERED;
    const LSTATUS removed = ::RegDeleteTreeW(HKEY_CURRENT_USER, schemeKeyPath().c_str());
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
        return KELTO_SELFREG_E_CLASS;
    announceAssociationChange();
    return KELTO_REGISTERED;
}
