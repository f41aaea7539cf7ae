/*
 * Follows symbolic links through stat, so the target's permission bits decide, not the link's.
 */
#include "platform/ExecutableFiles.h"

#include <sys/stat.h>

namespace Vantor::platform {

bool isExecutableFile(const boost::filesystem::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

} // namespace Vantor::platform
