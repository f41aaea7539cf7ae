#pragma once

#include "core/Version.h"

#include <cstdint>
#include <exception>
#include <string>

namespace Vantor {

// How an action fails. Each class carries a fixed message and the fields the
// update errors are built from; they are caught and rethrown by value.
class ManifestActionException : public std::exception {
public:
    const std::wstring& message() const { return message_; }
    // The message in UTF-8.
    const char* what() const noexcept override { return what_.c_str(); }

protected:
    explicit ManifestActionException(std::wstring message);

private:
    std::wstring message_;
    std::string what_;
};

class ManifestActionFileLockedException : public ManifestActionException {
public:
    explicit ManifestActionFileLockedException(std::wstring file)
        : ManifestActionException(L"File is locked"), file(std::move(file))
    {
    }
    std::wstring file;
};

// Also thrown for a manifest name that would lead outside its root.
class ManifestActionManifestCorruptedException : public ManifestActionException {
public:
    ManifestActionManifestCorruptedException()
        : ManifestActionException(L"Manifest is corrupted")
    {
    }
};

class ManifestActionMissingFileException : public ManifestActionException {
public:
    explicit ManifestActionMissingFileException(std::wstring file)
        : ManifestActionException(L"Installation corrupted : a file is missing"), file(std::move(file))
    {
    }
    std::wstring file;
};

class ManifestActionRuntimeException : public ManifestActionException {
public:
    explicit ManifestActionRuntimeException(std::wstring text)
        : ManifestActionException(std::move(text))
    {
    }
};

class ManifestActionBadCRCException : public ManifestActionException {
public:
    ManifestActionBadCRCException(std::wstring file, uint32_t expectedCrc, uint32_t actualCrc)
        : ManifestActionException(L"Installation corrupted : invalid CRC32"), file(std::move(file)),
          expectedCrc(expectedCrc), actualCrc(actualCrc)
    {
    }
    std::wstring file;
    uint32_t expectedCrc;
    uint32_t actualCrc;
};

class ManifestActionSymlinkCreationException : public ManifestActionException {
public:
    ManifestActionSymlinkCreationException(std::wstring linkPath, std::wstring targetPath)
        : ManifestActionException(L"Installation corrupted : a file is missing"), linkPath(std::move(linkPath)),
          targetPath(std::move(targetPath))
    {
    }
    std::wstring linkPath;
    std::wstring targetPath;
};

// Not a failure: the manifest records the version with the update manager
// and ends its installation with "restart needed".
class ManifestActionSetComponentVersionThenRestartException : public ManifestActionException {
public:
    ManifestActionSetComponentVersionThenRestartException(std::wstring componentName, Version componentVersion)
        : ManifestActionException(L"Exception : restart needed after component version set"),
          componentName(std::move(componentName)), componentVersion(std::move(componentVersion))
    {
    }
    std::wstring componentName;
    Version componentVersion;
};

} // namespace Vantor
