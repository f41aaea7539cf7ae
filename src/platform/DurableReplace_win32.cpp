/*
 * Does the replacement with Win32 calls: write and flush a new temporary, close it, then move it
 * over the target with write-through. The thread's last error carries the cause of a failure to
 * fail, so cleanup calls must not disturb it.
 */
#include "platform/DurableReplace.h"

#include <windows.h>

namespace Vantor::platform {

namespace {

bool fail(boost::system::error_code& error)
{
    error.assign(static_cast<int>(::GetLastError()), boost::system::system_category());
    return false;
}

} // namespace

bool replaceFileDurably(const boost::filesystem::path& target, std::string_view content,
                        boost::system::error_code& error)
{
    error.clear();
    const std::wstring temporary = target.wstring() + L".tmp";
    // A link (or anything else) at the temporary's name goes first;
    // CREATE_NEW then refuses whatever appears there in between.
    if (!::DeleteFileW(temporary.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return fail(error);
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(error);
    bool ok = true;
    const char* data = content.data();
    size_t left = content.size();
    while (ok && left > 0) {
        DWORD written = 0;
        // WriteFile counts in a DWORD, so large content goes in pieces of at most 256 MiB: 600 MiB
        // is written as 256, 256 and 88.
        const DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        ok = ::WriteFile(file, data, chunk, &written, nullptr) != 0;
        data += written;
        left -= written;
    }
    ok = ok && ::FlushFileBuffers(file) != 0;
    // Taken before CloseHandle, which may change it; it is used only when ok is false.
    const DWORD saved = ::GetLastError();
    ::CloseHandle(file);
    // The move needs the handle closed, because the file was opened with no sharing.
    if (ok)
        ok = ::MoveFileExW(temporary.c_str(), target.wstring().c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    else
        ::SetLastError(saved);
    if (!ok) {
        // Deleting the temporary may replace the error that is to be reported.
        const DWORD last = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        ::SetLastError(last);
        return fail(error);
    }
    return true;
}

} // namespace Vantor::platform
