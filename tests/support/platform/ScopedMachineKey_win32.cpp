/*
 * Creates a real key below HKEY_LOCAL_MACHINE, opened for setting values, that lives as long as
 * the object. The public setters turn text into UTF-16 or a number into a DWORD and end in one
 * set() that throws when the registry refuses. Destruction closes the handle before the key's tree
 * is deleted.
 */
#include "support/platform/ScopedMachineKey.h"

#include "platform/WideText_win32.h"

#include <boost/filesystem/operations.hpp>

#include <windows.h>

#include <stdexcept>

namespace Vantor::test {

class ScopedMachineKey::Store {
public:
    explicit Store(const std::string& path) : path(Vantor::platform::detail::widen(path))
    {
        // A bare path would name the UTF-8 parameter, which hides the wide member. When this
        // throws, ~Store() does not run, so nothing is closed or deleted.
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, this->path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr)
            != ERROR_SUCCESS)
            throw std::runtime_error("cannot create the machine key " + path);
    }

    // The parent goes too once no other test's key is left in it.
    ~Store()
    {
        ::RegCloseKey(key);
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VantorTest");
    }

    void set(const std::string& name, DWORD type, const void* data, size_t size) const
    {
        if (::RegSetValueExW(key, Vantor::platform::detail::widen(name).c_str(), 0, type, static_cast<const BYTE*>(data),
                             static_cast<DWORD>(size))
            != ERROR_SUCCESS)
            throw std::runtime_error("cannot set the machine value " + name);
    }

    void setText(const std::string& name, DWORD type, const std::string& utf8Text) const
    {
        // The size is in bytes and takes in the terminating zero that string values are stored
        // with: "ab" gives (2 + 1) * 2 = 6.
        const std::wstring text = Vantor::platform::detail::widen(utf8Text);
        set(name, type, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }

    std::wstring path;
    HKEY key = nullptr;
};

ScopedMachineKey::ScopedMachineKey()
    : path_("SOFTWARE\\VantorTest\\" + boost::filesystem::unique_path("%%%%-%%%%-%%%%").string()),
      store_(std::make_unique<Store>(path_))
{
}

ScopedMachineKey::~ScopedMachineKey() = default;

void ScopedMachineKey::setString(const std::string& name, const std::string& utf8Text)
{
    store_->setText(name, REG_SZ, utf8Text);
}

void ScopedMachineKey::setExpandableString(const std::string& name, const std::string& utf8Text)
{
    store_->setText(name, REG_EXPAND_SZ, utf8Text);
}

void ScopedMachineKey::setNumber(const std::string& name, uint32_t number)
{
    // RegSetValueExW reads the number through a pointer, so it needs an object of exactly four
    // bytes.
    const DWORD value = number;
    store_->set(name, REG_DWORD, &value, sizeof value);
}

} // namespace Vantor::test
