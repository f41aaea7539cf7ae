/*
 * Judges by the name's ending once the path proves to be a regular file.
 */
#include "platform/ExecutableFiles.h"

#include <boost/filesystem/operations.hpp>

#include <cwctype>
#include <string>

namespace Vantor::platform {

bool isExecutableFile(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(path, error))
        return false;
    // Only the last extension counts: "setup.exe.txt" gives ".txt". Lower-casing then lets
    // "SETUP.EXE" match.
    std::wstring extension = path.extension().wstring();
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return extension == L".exe" || extension == L".com" || extension == L".bat" || extension == L".cmd";
}

} // namespace Vantor::platform
