/*
 * Opens keys below HKEY_LOCAL_MACHINE and asks the registry anew at each value() call, so changes
 * made while a key is open are seen. Names and texts cross between UTF-8 and wide characters on
 * the way in and out. The store has no files here, so both path functions return an empty string.
 */
#include "platform/RegistryStore.h"

#include "platform/WideText_win32.h"

#include <vector>

namespace Vantor::platform {

namespace {

// A string value counts only with a whole number of wide characters and its
// terminating zero; like the C string functions, it ends at its first zero.
RegistryValue stringValue(DWORD type, const std::vector<BYTE>& data)
{
    RegistryValue value;
    // "ab" with its zero is 6 bytes, so count is 3 and characters[2] must be zero; 5 bytes or a
    // missing zero leave the type OTHER.
    if (data.size() < sizeof(wchar_t) || data.size() % sizeof(wchar_t) != 0)
        return value;
    const auto* characters = reinterpret_cast<const wchar_t*>(data.data());
    const size_t count = data.size() / sizeof(wchar_t);
    if (characters[count - 1] != L'\0')
        return value;
    value.type = type == REG_SZ ? RegistryValue::Type::STRING : RegistryValue::Type::EXPANDABLE_STRING;
    value.text = detail::narrow(std::wstring(characters));
    return value;
}

class WindowsRegistryKey : public RegistryKey {
public:
    // Takes over the open handle; the destructor closes it.
    explicit WindowsRegistryKey(HKEY key) : key_(key) {}
    ~WindowsRegistryKey() override { ::RegCloseKey(key_); }

    std::optional<RegistryValue> value(const std::string& name) const override
    {
        const std::wstring wideName = detail::widen(name);
        DWORD type = 0;
        DWORD size = 0;
        // The first call only learns the size, and its failure means no value.
        if (::RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<BYTE> data(size);
        // The value was there a moment ago, so a failure now, such as from data that has grown
        // since, reports OTHER rather than nothing.
        if (::RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            return RegistryValue{};
        // The data may have shrunk between the calls; size now holds what was really written.
        data.resize(size);
        if (type == REG_SZ || type == REG_EXPAND_SZ)
            return stringValue(type, data);
        RegistryValue value;
        if (type == REG_DWORD && size == sizeof(DWORD)) {
            value.type = RegistryValue::Type::NUMBER;
            value.number = *reinterpret_cast<const DWORD*>(data.data());
        }
        return value;
    }

private:
    HKEY key_;
};

} // namespace

std::string machineRegistryDirectory()
{
    return {};
}

std::string machineKeyFile(const std::string&)
{
    return {};
}

std::unique_ptr<RegistryKey> RegistryKey::openMachineKey(const std::string& path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, detail::widen(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    return std::make_unique<WindowsRegistryKey>(key);
}

} // namespace Vantor::platform
