/*
 * Takes a snapshot of the two proxy values of the user's Internet settings on construction, lets
 * the test overwrite or delete them, and writes the snapshot back on destruction. One key handle,
 * opened for reading and setting values, serves all these steps. When it could not be opened,
 * nothing is saved and nothing is restored.
 */
#include "support/platform/ScopedUserProxy.h"

#include "platform/WideText_win32.h"

#include <windows.h>

#include <optional>
#include <vector>

namespace Vantor::test {

namespace {

const wchar_t SETTINGS[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t* const NAMES[] = {L"ProxyEnable", L"ProxyServer"};

struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

HKEY openSettings()
{
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                      nullptr);
    // The call's result is not looked at: a failure shows as the null that key started with.
    return key;
}

// Asks twice, first without a buffer for the size, then for the bytes. A missing value gives
// nullopt, which differs from a value that exists with no data.
std::optional<StoredValue> storedValue(HKEY key, const wchar_t* name)
{
    StoredValue value;
    DWORD size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.data.resize(size);
    if (::RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The second call sets size to the bytes it really copied, which may be fewer than first
    // announced.
    value.data.resize(size);
    return value;
}

void setNumber(HKEY key, const wchar_t* name, DWORD number)
{
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

void setText(HKEY key, const wchar_t* name, const std::string& utf8)
{
    const std::wstring text = Vantor::platform::detail::widen(utf8);
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

} // namespace

class ScopedUserProxy::Saved {
public:
    Saved() : key(openSettings())
    {
        for (size_t i = 0; i < 2; ++i)
            values[i] = key != nullptr ? storedValue(key, NAMES[i]) : std::nullopt;
    }
    ~Saved()
    {
        if (key == nullptr)
            return;
        // A value that existed gets its old type and bytes back; one that did not is deleted, so
        // it ends missing rather than zero or empty.
        for (size_t i = 0; i < 2; ++i) {
            if (values[i])
                ::RegSetValueExW(key, NAMES[i], 0, values[i]->type, values[i]->data.data(),
                                 static_cast<DWORD>(values[i]->data.size()));
            else
                ::RegDeleteValueW(key, NAMES[i]);
        }
        ::RegCloseKey(key);
    }

    HKEY key;
    std::optional<StoredValue> values[2];
};

ScopedUserProxy::ScopedUserProxy() : saved_(std::make_unique<Saved>()) {}

ScopedUserProxy::~ScopedUserProxy() = default;

void ScopedUserProxy::enable(const std::string& server)
{
    setNumber(saved_->key, L"ProxyEnable", 1);
    setText(saved_->key, L"ProxyServer", server);
}

void ScopedUserProxy::disable(const std::string& server)
{
    setNumber(saved_->key, L"ProxyEnable", 0);
    setText(saved_->key, L"ProxyServer", server);
}

void ScopedUserProxy::remove()
{
    // Deleting a value that is not there just returns an error, which is ignored.
    for (const wchar_t* name : NAMES)
        ::RegDeleteValueW(saved_->key, name);
}

} // namespace Vantor::test
