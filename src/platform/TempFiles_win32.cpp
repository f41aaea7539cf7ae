/*
 * Leaves both the directory and the unique name to the Windows temporary file functions.
 */
#include "platform/TempFiles.h"

#include <windows.h>

namespace Vantor::platform {

std::wstring systemTempDirectory()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // A result above MAX_PATH is the size needed, with no path written; the current directory then
    // serves instead.
    if (length == 0 || length > MAX_PATH)
        return L".\\";
    return std::wstring(buffer, length);
}

std::optional<boost::filesystem::path> createUniqueFile(const boost::filesystem::path& directory,
                                                        const std::wstring& prefix)
{
    wchar_t name[MAX_PATH];
    // Passing 0 makes the system pick an unused number and create the file; it uses at most three
    // characters of the prefix.
    if (::GetTempFileNameW(directory.wstring().c_str(), prefix.c_str(), 0, name) == 0)
        return std::nullopt;
    return boost::filesystem::path(name);
}

} // namespace Vantor::platform
