#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <optional>

namespace Vantor::platform {

// What makes a file the same file whatever path names it (links, "..",
// another spelling): the volume and the file's number on it.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Nothing when the file cannot be reached (missing, no permission).
std::optional<FileIdentity> fileIdentity(const boost::filesystem::path& path);

// A running process as seen while the processes are visited.
class RunningProcess {
public:
    virtual ~RunningProcess() = default;

    // The file its program was started from. POSIX follows that file through
    // renames; Windows looks up the path it was loaded from. Nothing when it
    // cannot be read (a process of another user, a system process, one that
    // is ending).
    virtual std::optional<FileIdentity> executableIdentity() const = 0;
    // Ends the process at once, giving it no chance to clean up (exit code 1
    // on Windows, SIGKILL on POSIX). True when the system accepted.
    virtual bool terminate() = 0;
};

// Calls visit once for every running process that can be opened, the
// calling process included. False when the processes cannot be listed.
// Windows lists at most 1024 processes; POSIX has no limit.
bool forEachRunningProcess(const std::function<void(RunningProcess&)>& visit);

} // namespace Vantor::platform
