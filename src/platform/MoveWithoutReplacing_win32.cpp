/*
 * Renames with a single MoveFileExW call and turns its failure into an error_code.
 */
#include "platform/MoveWithoutReplacing.h"

#include <windows.h>

namespace Vantor::platform {

bool moveWithoutReplacing(const boost::filesystem::path& from, const boost::filesystem::path& to,
                          boost::system::error_code& error)
{
    error.clear();
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the call fail.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0))
        return true;
    error.assign(static_cast<int>(::GetLastError()), boost::system::system_category());
    return false;
}

} // namespace Vantor::platform
