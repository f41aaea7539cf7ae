/*
 * Builds the replacement with raw descriptors: write, fsync, close, rename, then fsync of the
 * directory. Each step runs only if the one before succeeded, and fail turns errno into the
 * caller's error code.
 */
#include "platform/DurableReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Vantor::platform {

namespace {

// Must be called before anything else can change errno.
bool fail(boost::system::error_code& error)
{
    error.assign(errno, boost::system::system_category());
    return false;
}

bool writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
        // remaining 6.
        content.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

bool replaceFileDurably(const boost::filesystem::path& target, std::string_view content,
                        boost::system::error_code& error)
{
    error.clear();
    const boost::filesystem::path temporary = target.string() + ".tmp";
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
        return fail(error);
    // O_EXCL with O_NOFOLLOW: a link planted after the unlink makes the open
    // fail instead of sending our bytes elsewhere.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(error);
    if (!writeAll(fd, content) || ::fsync(fd) != 0) {
        // close and unlink may overwrite errno, so the first failure is kept across the cleanup.
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        return fail(error);
    }
    if (::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return fail(error);
    }
    // The rename itself lasts only once the directory entry is on disk.
    boost::filesystem::path directory = target.parent_path();
    // A bare file name has an empty parent, which open would reject.
    if (directory.empty())
        directory = ".";
    // The new content already stands at the target here, so a failure from now on means its
    // durability is unconfirmed, not that the old content remains.
    const int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0)
        return fail(error);
    const bool synced = ::fsync(directoryFd) == 0;
    const int saved = errno;
    ::close(directoryFd);
    errno = saved;
    return synced || fail(error);
}

} // namespace Vantor::platform
