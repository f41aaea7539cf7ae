/*
 * Walks the numeric entries of /proc and hands each to the visitor as a short-lived object holding
 * only a process identifier. Identities are the device and inode numbers from stat, so a process's
 * program can be compared with any file by value. A process may end during the walk; its identity
 * then comes back empty.
 */
#include "platform/ProcessList.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace Vantor::platform {

namespace {

class ProcProcess final : public RunningProcess {
public:
    explicit ProcProcess(pid_t pid) : pid_(pid) {}

    // The exe link resolves to the file the process runs even after a rename
    // or a removal: the kernel keeps the file itself, not its name.
    std::optional<FileIdentity> executableIdentity() const override
    {
        return fileIdentity("/proc/" + std::to_string(pid_) + "/exe");
    }

    bool terminate() override { return ::kill(pid_, SIGKILL) == 0; }

private:
    pid_t pid_;
};

bool isProcessEntry(const char* name)
{
    // The loop below would accept an empty name. "1234" passes, while "self" fails at its first
    // letter.
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    }
    return true;
}

} // namespace

std::optional<FileIdentity> fileIdentity(const boost::filesystem::path& path)
{
    struct stat status {};
    // stat follows links, which the exe link relies on: lstat would identify the link itself.
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

bool forEachRunningProcess(const std::function<void(RunningProcess&)>& visit)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return false;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!isProcessEntry(entry->d_name))
            continue;
        // Lives for one round only, so the visitor must not keep the reference.
        ProcProcess process(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
        visit(process);
    }
    return true;
}

} // namespace Vantor::platform
