#include "platform/SingleInstanceLock.h"

#include <windows.h>

namespace Vantor::platform {

namespace {

class NamedMutex final : public SingleInstanceLock {
public:
    explicit NamedMutex(HANDLE handle) : handle_(handle) {}
    ~NamedMutex() override { ::CloseHandle(handle_); }

private:
    HANDLE handle_;
};

} // namespace

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::tryAcquire(const std::string& utf8Name)
{
    // The object exists while any process holds a handle to it; finding it
    // already there means another instance runs. Our handle is closed at once
    // so the object disappears with that instance.
    HANDLE handle = ::CreateMutexA(nullptr, FALSE, utf8Name.c_str());
    if (handle == nullptr)
        return nullptr;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<NamedMutex>(handle);
}

} // namespace Vantor::platform
