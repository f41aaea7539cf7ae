#include "platform/SingleInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantor::platform {

namespace {

// An advisory lock on a file in a directory only the user can write: the
// kernel drops it when the last descriptor closes, which includes the death
// of the process; the descriptor is close-on-exec so started programs do
// not keep it.
class FileLock final : public SingleInstanceLock {
public:
    explicit FileLock(int descriptor) : descriptor_(descriptor) {}
    ~FileLock() override { ::close(descriptor_); }

private:
    int descriptor_;
};

bool isPrivateDirectory(const std::string& directory)
{
    struct stat status {};
    return ::lstat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The user's runtime directory when the session has one, else a private
// directory of the user's own under /tmp.
std::string lockDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/' && isPrivateDirectory(runtime))
        return runtime;
    const std::string fallback = "/tmp/vantor-" + std::to_string(::getuid());
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateDirectory(fallback) ? fallback : std::string();
}

// The name becomes one file name: '/' and '%' are escaped, anything else
// (UTF-8 included) is kept.
std::string fileNameFor(const std::string& name)
{
    std::string file;
    for (char c : name) {
        if (c == '/')
            file += "%2F";
        else if (c == '%')
            file += "%25";
        else
            file += c;
    }
    return file == "." || file == ".." || file.empty() ? "%" + file : file;
}

} // namespace

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::tryAcquire(const std::string& utf8Name)
{
    const std::string directory = lockDirectory();
    if (directory.empty())
        return nullptr;
    const std::string path = directory + "/" + fileNameFor(utf8Name);
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return nullptr;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<FileLock>(descriptor);
}

} // namespace Vantor::platform
