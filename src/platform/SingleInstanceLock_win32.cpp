#include "platform/SingleInstanceLock.h"

#include "platform/WideText_win32.h"

#include <windows.h>

#include <string>

namespace Vantor::platform {

namespace {

class NamedMutex final : public SingleInstanceLock {
public:
    explicit NamedMutex(HANDLE handle) : handle_(handle) {}
    ~NamedMutex() override { ::CloseHandle(handle_); }

private:
    HANDLE handle_;
};

// The name becomes one object name: Windows reserves '\' for its namespaces
// and gives an empty name an unnamed mutex that every caller gets, so '\'
// and '%' are escaped and the empty name has a stand-in that no other name
// escapes to.
std::string objectNameFor(const std::string& name)
{
    if (name.empty())
        return "%";
    std::string object;
    for (char c : name) {
        if (c == '\\')
            object += "%5C";
        else if (c == '%')
            object += "%25";
        else
            object += c;
    }
    return object;
}

} // namespace

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::tryAcquire(const std::string& utf8Name)
{
    // The object exists while any process holds a handle to it; finding it
    // already there means another instance runs. Our handle is closed at once
    // so the object disappears with that instance. The wide name keeps every
    // character: the ANSI code page would turn distinct non-ASCII names into
    // the same '?'s.
    HANDLE handle = ::CreateMutexW(nullptr, FALSE, detail::widen(objectNameFor(utf8Name)).c_str());
    if (handle == nullptr)
        return nullptr;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<NamedMutex>(handle);
}

} // namespace Vantor::platform
