/*
 * Opens files for writing without going through a link, and gets their bytes and names onto the
 * disk. Opening first clears the name, then creates or opens the file, checks through the handle
 * what was really opened, tightens its access list if asked, and last wraps the handle in a C
 * stream. The checks use the handle and not the path, because the name can change hands between
 * two calls. Failures end up in the caller's error_code as Windows error codes.
 */
#include "platform/OwnFiles.h"

#include <windows.h>
#include <aclapi.h>

#include <fcntl.h>
#include <io.h>

#include <memory>
#include <vector>

namespace Vantor::platform {

namespace {

// The default argument is evaluated anew at each call, so it takes the last error as it stands
// then; an API call made in between may have changed it.
bool failed(boost::system::error_code& error, DWORD code = ::GetLastError())
{
    error.assign(static_cast<int>(code), boost::system::system_category());
    return false;
}

// For a fresh file anything goes but a directory that holds something; for
// an appended one only a link (a reparse point, a directory junction
// included) does.
bool clearName(const wchar_t* path, OwnFileMode mode, boost::system::error_code& error)
{
    const DWORD attributes = ::GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        // A missing name counts as cleared. So does a missing parent directory, which the later
        // CreateFileW then reports.
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || failed(error, code);
    }
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (mode == OwnFileMode::Append && !link)
        return true;
    // A directory link carries the directory attribute too, so it needs RemoveDirectoryW, which
    // removes the link and leaves its target alone. On a real directory the call fails unless it
    // is empty.
    const BOOL removed =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(path) : ::DeleteFileW(path);
    return removed || failed(error);
}

// A security descriptor whose only entry gives the current user full
// access, and that inherits nothing from the directory.
class OwnerOnlySecurity {
public:
    // Must succeed before attributes() or acl() is used; until then the descriptor is blank and
    // the list has no bytes.
    bool build()
    {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
        // The first query has no buffer and fails on purpose, only to learn the size; a size still
        // at 0 means that even this did not work.
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        const BOOL known = size != 0 && ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
        ::CloseHandle(token);
        if (!known)
            return false;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        // ACCESS_ALLOWED_ACE already contains the first four bytes of the SID, so this is four
        // more than needed: a 28-byte SID gives 8 + 12 + 28 = 48 bytes where 44 would do.
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
        auto* acl = reinterpret_cast<PACL>(acl_.data());
        return ::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION)
            && ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid)
            && ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)
            && ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)
            && ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }

    SECURITY_ATTRIBUTES* attributes()
    {
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
        return &attributes_;
    }

    PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }

private:
    std::vector<unsigned char> user_;
    std::vector<unsigned char> acl_;
    // Points into acl_, as attributes_ points here and the SID used by build() lies in user_. A
    // copy of a built object would still refer to the original, and the object has to live until
    // the file is created.
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

} // namespace

std::FILE* openOwnFile(const boost::filesystem::path& path, const OwnFileOpening& opening,
                       boost::system::error_code& error)
{
    error.clear();
    if (!clearName(path.c_str(), opening.mode, error))
        return nullptr;
    OwnerOnlySecurity security;
    if (opening.ownerOnly && !security.build()) {
        failed(error);
        return nullptr;
    }
    // Appending uses OPEN_ALWAYS, and FILE_APPEND_DATA without FILE_WRITE_DATA keeps writes at the
    // end. A fresh file uses CREATE_NEW, which fails if something took the name after clearName.
    // The security attributes count only when a file is created, so an existing one gets its list
    // from SetSecurityInfo, for which WRITE_DAC is requested.
    const bool append = opening.mode == OwnFileMode::Append;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target,
    // so one that appeared meanwhile is seen below and refused.
    HANDLE handle = ::CreateFileW(path.c_str(), append ? FILE_APPEND_DATA | READ_CONTROL | WRITE_DAC : GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  opening.ownerOnly ? security.attributes() : nullptr,
                                  append ? OPEN_ALWAYS : CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failed(error);
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        failed(error, ERROR_CANT_ACCESS_FILE);
        ::CloseHandle(handle);
        return nullptr;
    }
    // An existing appended file keeps its descriptor unless it holds a secret.
    if (append && opening.ownerOnly
        && ::SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, security.acl(), nullptr)
               != ERROR_SUCCESS) {
        failed(error, ERROR_ACCESS_DENIED);
        ::CloseHandle(handle);
        return nullptr;
    }
    const int flags = (append ? _O_APPEND : 0) | (opening.text ? _O_TEXT : _O_BINARY);
    // On success the descriptor owns the handle, and after _fdopen the stream owns the descriptor.
    // Each failure path therefore closes just the outermost owner; closing the handle as well
    // would close it twice.
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        // The C runtime reports through errno and not the last error, hence the fixed code.
        failed(error, ERROR_TOO_MANY_OPEN_FILES);
        ::CloseHandle(handle);
        return nullptr;
    }
    const char* mode = append ? (opening.text ? "at" : "ab") : (opening.text ? "wt" : "wb");
    std::FILE* file = ::_fdopen(descriptor, mode);
    if (file == nullptr) {
        failed(error, ERROR_TOO_MANY_OPEN_FILES);
        ::_close(descriptor);
    }
    return file;
}

bool syncToDisk(std::FILE* file, boost::system::error_code& error)
{
    error.clear();
    // This only moves the bytes from the stream's buffer to the system; it has to come before
    // FlushFileBuffers, which would otherwise miss them.
    if (std::fflush(file) != 0)
        return failed(error, ERROR_WRITE_FAULT);
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    return ::FlushFileBuffers(handle) || failed(error);
}

bool replaceDurably(const boost::filesystem::path& from, const boost::filesystem::path& to,
                    boost::system::error_code& error)
{
    error.clear();
    // Write-through returns only once the move is on the disk.
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        || failed(error);
}

} // namespace Vantor::platform
