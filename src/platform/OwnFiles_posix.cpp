#include "platform/OwnFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantor::platform {

namespace {

bool failed(boost::system::error_code& error)
{
    error.assign(errno, boost::system::system_category());
    return false;
}

// For a fresh file anything goes but a directory that holds something; for
// an appended one only a link does.
bool clearName(const char* path, OwnFileMode mode, boost::system::error_code& error)
{
    struct stat status {};
    if (::lstat(path, &status) != 0)
        return errno == ENOENT || failed(error);
    if (mode == OwnFileMode::Append && !S_ISLNK(status.st_mode))
        return true;
    const int removed = S_ISDIR(status.st_mode) ? ::rmdir(path) : ::unlink(path);
    return removed == 0 || errno == ENOENT || failed(error);
}

} // namespace

std::FILE* openOwnFile(const boost::filesystem::path& path, const OwnFileOpening& opening,
                       boost::system::error_code& error)
{
    error.clear();
    if (!clearName(path.c_str(), opening.mode, error))
        return nullptr;
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    flags |= opening.mode == OwnFileMode::Fresh ? O_EXCL : O_APPEND;
    const mode_t permissions = opening.ownerOnly ? 0600 : 0666;
    const int descriptor = ::open(path.c_str(), flags, permissions);
    if (descriptor < 0) {
        failed(error);
        return nullptr;
    }
    // O_NONBLOCK only kept a pipe at the name from holding the open; anything
    // but a regular file is refused.
    struct stat status {};
    int reason = 0;
    if (::fstat(descriptor, &status) != 0)
        reason = errno;
    else if (!S_ISREG(status.st_mode))
        reason = EINVAL;
    else if (::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        reason = errno;
    else if (opening.ownerOnly && ::fchmod(descriptor, 0600) != 0)
        reason = errno;
    if (reason != 0) {
        ::close(descriptor);
        error.assign(reason, boost::system::system_category());
        return nullptr;
    }
    std::FILE* file = ::fdopen(descriptor, opening.mode == OwnFileMode::Fresh ? "w" : "a");
    if (file == nullptr) {
        failed(error);
        ::close(descriptor);
    }
    return file;
}

bool syncToDisk(std::FILE* file, boost::system::error_code& error)
{
    error.clear();
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0)
        return failed(error);
    return true;
}

bool replaceDurably(const boost::filesystem::path& from, const boost::filesystem::path& to,
                    boost::system::error_code& error)
{
    error.clear();
    if (::rename(from.c_str(), to.c_str()) != 0)
        return failed(error);
    // The new name lives in the directory: until the directory is on the disk
    // a power cut may bring back the old file, or none.
    const boost::filesystem::path directory = to.has_parent_path() ? to.parent_path() : ".";
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return failed(error);
    const bool synced = ::fsync(descriptor) == 0;
    if (!synced)
        failed(error);
    ::close(descriptor);
    return synced;
}

} // namespace Vantor::platform
