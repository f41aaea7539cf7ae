#include "platform/MoveWithoutReplacing.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Vantor::platform {

bool moveWithoutReplacing(const boost::filesystem::path& from, const boost::filesystem::path& to,
                          boost::system::error_code& error)
{
    error.clear();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // The file system cannot rename exclusively: a hard link fails on an
        // existing target just the same (files only).
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0)
                return true;
            const int unlinkError = errno;
            ::unlink(to.c_str());
            errno = unlinkError;
        }
    }
    error.assign(errno, boost::system::system_category());
    return false;
}

} // namespace Vantor::platform
