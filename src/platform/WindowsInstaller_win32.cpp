/*
 * Answers component queries through the installer's own function in msi.dll and opens keys of the
 * machine hive through the registry API. The first query resolves that function and keeps it for
 * later ones; where it is missing, a component simply reads as unknown. An opened key comes back
 * as an object owning its handle, so the caller sets values, may flush, and then closes the key or
 * just drops it.
 */
#include "platform/WindowsInstaller.h"

#include "platform/WideText_win32.h"

#include <msi.h>

#include <vector>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace Vantor::platform {

// componentPath stores the installer's result in the state unconverted, so a constant that
// differed would make callers misread it; this stops the build instead.
static_assert(INSTALLSTATE_MOREDATA == INSTALL_STATE_MORE_DATA && INSTALLSTATE_INVALIDARG == INSTALL_STATE_INVALID_ARGUMENT
              && INSTALLSTATE_UNKNOWN == INSTALL_STATE_UNKNOWN && INSTALLSTATE_ABSENT == INSTALL_STATE_ABSENT
              && INSTALLSTATE_LOCAL == INSTALL_STATE_LOCAL);

namespace {

using GetComponentPath = INSTALLSTATE(WINAPI*)(LPCWSTR product, LPCWSTR component, LPWSTR path, LPDWORD characters);

// The Windows Installer's function, looked up once. msi.dll comes from the
// system directory only, so a copy planted beside the program is never
// loaded; it stays loaded for the rest of the process. Nothing when the
// system has no Windows Installer.
GetComponentPath componentPathFunction()
{
    // The initializer runs once even when several threads ask first. A failed lookup is kept too,
    // so a null is not retried.
    static const GetComponentPath function = []() -> GetComponentPath {
        const HMODULE msi = ::LoadLibraryExW(L"msi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (msi == nullptr)
            return nullptr;
        // Through the generic function type: a direct cast from FARPROC
        // draws a cast-function-type warning.
        return reinterpret_cast<GetComponentPath>(
            reinterpret_cast<void (*)()>(::GetProcAddress(msi, "MsiGetComponentPathW")));
    }();
    return function;
}

// Codes are ASCII by construction.
std::wstring fromAscii(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Extra access bits for RegOpenKeyExW. DEFAULT adds none, which leaves the choice of view to
// Windows.
REGSAM viewFlag(RegistryView view)
{
    switch (view) {
    case RegistryView::VIEW_64:
        return KEY_WOW64_64KEY;
    case RegistryView::VIEW_32:
        return KEY_WOW64_32KEY;
    case RegistryView::DEFAULT:
        break;
    }
    return 0;
}

// A null key_ marks the key as closed: setString, flush and close then answer
// ERROR_INVALID_HANDLE, and the destructor has nothing to release.
class WindowsRegistryKey : public WritableRegistryKey {
public:
    explicit WindowsRegistryKey(HKEY key) : key_(key) {}

    ~WindowsRegistryKey() override
    {
        if (key_ != nullptr)
            ::RegCloseKey(key_);
    }

    long setString(const std::string& name, const std::wstring& text) override
    {
        if (key_ == nullptr)
            return ERROR_INVALID_HANDLE;
        // The size counts the terminating zero.
        const auto size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        // RegSetValueExW takes the size in bytes, not characters: L"ab" gives (2 + 1) * 2 = 6.
        return ::RegSetValueExW(key_, detail::widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                size);
    }

    long flush() override { return key_ == nullptr ? ERROR_INVALID_HANDLE : ::RegFlushKey(key_); }

    long close() override
    {
        if (key_ == nullptr)
            return ERROR_INVALID_HANDLE;
        const LONG result = ::RegCloseKey(key_);
        // Forgotten whatever RegCloseKey answered, so the destructor cannot close the same handle
        // again.
        key_ = nullptr;
        return result;
    }

private:
    HKEY key_;
};

} // namespace

ComponentPath WindowsInstaller::componentPath(const std::string& productCode, const std::string& componentCode,
                                              size_t bufferCharacters)
{
    ComponentPath answer;
    const GetComponentPath query = componentPathFunction();
    // An empty buffer is turned away here because back() below needs at least one element.
    if (query == nullptr || bufferCharacters == 0)
        return answer;
    std::vector<wchar_t> buffer(bufferCharacters, L'\0');
    auto characters = static_cast<DWORD>(buffer.size());
    answer.state = query(fromAscii(productCode).c_str(), fromAscii(componentCode).c_str(), buffer.data(), &characters);
    // Only these two states come with a path; after any other, such as MORE_DATA, the path stays
    // empty.
    if (answer.state == INSTALLSTATE_LOCAL || answer.state == INSTALLSTATE_ABSENT) {
        // The text is read up to its first zero, so one is forced at the end to keep that read
        // inside the buffer.
        buffer.back() = L'\0';
        answer.path = boost::filesystem::path(std::wstring(buffer.data()));
    }
    return answer;
}

long WindowsInstaller::openMachineKey(const std::string& path, RegistryView view, std::unique_ptr<WritableRegistryKey>& key)
{
    // Emptied first, so that a failed open cannot leave the caller with an earlier key.
    key.reset();
    HKEY opened = nullptr;
    const LONG result = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, detail::widen(path).c_str(), 0,
                                        KEY_READ | KEY_WRITE | viewFlag(view), &opened);
    if (result == ERROR_SUCCESS)
        key = std::make_unique<WindowsRegistryKey>(opened);
    return result;
}

} // namespace Vantor::platform
