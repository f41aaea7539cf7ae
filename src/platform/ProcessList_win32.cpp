/*
 * Lists process identifiers, opens each for querying and hands it to the visitor; those that
 * cannot be opened are skipped. A program's identity takes two steps, from process to path and
 * from path to volume serial number and file index, so it describes whatever file stands at that
 * path now.
 */
#include "platform/ProcessList.h"

#include <windows.h>

#include <psapi.h>

namespace Vantor::platform {

namespace {

class OpenedProcess final : public RunningProcess {
public:
    OpenedProcess(DWORD id, HANDLE handle) : id_(id), handle_(handle) {}
    ~OpenedProcess() override { ::CloseHandle(handle_); }
    OpenedProcess(const OpenedProcess&) = delete;
    OpenedProcess& operator=(const OpenedProcess&) = delete;

    std::optional<FileIdentity> executableIdentity() const override
    {
        wchar_t name[MAX_PATH];
        const DWORD length = ::GetModuleFileNameExW(handle_, nullptr, name, MAX_PATH);
        if (length == 0)
            return std::nullopt;
        return fileIdentity(boost::filesystem::path(std::wstring(name, length)));
    }

    // Opened by identifier: our handle keeps the identifier from being
    // given to another process meanwhile.
    bool terminate() override
    {
        // The handle held here was opened without PROCESS_TERMINATE, so ending the process takes a
        // second one. A process may thus be readable and still refuse this.
        const HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, id_);
        if (handle == nullptr)
            return false;
        const BOOL terminated = ::TerminateProcess(handle, 1);
        ::CloseHandle(handle);
        return terminated != FALSE;
    }

private:
    DWORD id_;
    HANDLE handle_;
};

} // namespace

std::optional<FileIdentity> fileIdentity(const boost::filesystem::path& path)
{
    // Asking for attributes only and sharing everything lets files in use be opened, running
    // programs included. FILE_FLAG_BACKUP_SEMANTICS is needed for directories, and links are
    // followed to their target.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information {};
    const BOOL known = ::GetFileInformationByHandle(file, &information);
    ::CloseHandle(file);
    if (!known)
        return std::nullopt;
    // The index comes in two 32-bit halves. The cast must come before the shift, which would
    // otherwise exceed the type's width: high 2 and low 5 give 8589934597.
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

bool forEachRunningProcess(const std::function<void(RunningProcess&)>& visit)
{
    DWORD ids[1024];
    DWORD bytes = 0;
    if (!::EnumProcesses(ids, sizeof ids, &bytes))
        return false;
    // EnumProcesses reports bytes, not entries: 480 bytes are 120 identifiers.
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        // Identifier 0 is the idle process, which cannot be opened.
        if (ids[i] == 0)
            continue;
        const HANDLE handle = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        if (handle == nullptr)
            continue;
        // Takes over the handle and closes it at the end of the round, so the visitor must not
        // keep the reference.
        OpenedProcess process(ids[i], handle);
        visit(process);
    }
    return true;
}

} // namespace Vantor::platform
