#pragma once

#include "net/Downloader.h"

#include <cstdint>
#include <string>

namespace Vantor {

// A failure of an update that the player must hear about. Producers create
// one and hand it to the update listeners as a shared pointer; nobody copies
// it. The kind tells which subclass it is; paths are wide strings as the
// producers hold them.
class AbstractUpdateError {
public:
    virtual ~AbstractUpdateError() = default;
    // Takes the other error's kind only, never its fields: readers must
    // therefore check the concrete class, not trust the kind alone. Every
    // subclass brings it in beside its own copy assignment, which would
    // otherwise hide it.
    virtual AbstractUpdateError& operator=(const AbstractUpdateError& other);

    int32_t kind() const { return kind_; }

protected:
    explicit AbstractUpdateError(int32_t kind)
        : kind_(kind)
    {
    }
    AbstractUpdateError(const AbstractUpdateError&) = default;

private:
    int32_t kind_;
};

// A patch archive (vantorFile false; resumeOffset the offset asked for) or
// the updater's own new program (vantorFile true) could not be downloaded.
class DownloadUpdateError : public AbstractUpdateError {
public:
    static constexpr int32_t KIND = 1;
    using AbstractUpdateError::operator=;
    DownloadUpdateError(DownloadResult result, std::wstring url, std::wstring file, uint64_t resumeOffset,
                        bool vantorFile)
        : AbstractUpdateError(KIND), result(std::move(result)), url(std::move(url)), file(std::move(file)),
          resumeOffset(resumeOffset), vantorFile(vantorFile)
    {
    }

    DownloadResult result;
    std::wstring url;
    std::wstring file;
    uint64_t resumeOffset;
    bool vantorFile;
};

// A patch archive could not be extracted into its destination.
class UnflattingUpdateError : public AbstractUpdateError {
public:
    static constexpr int32_t KIND = 2;
    using AbstractUpdateError::operator=;
    UnflattingUpdateError(std::wstring archive, std::wstring destination)
        : AbstractUpdateError(KIND), archive(std::move(archive)), destination(std::move(destination))
    {
    }

    std::wstring archive;
    std::wstring destination;
};

class MissingFileUpdateError : public AbstractUpdateError {
public:
    static constexpr int32_t KIND = 3;
    using AbstractUpdateError::operator=;
    explicit MissingFileUpdateError(std::wstring file)
        : AbstractUpdateError(KIND), file(std::move(file))
    {
    }

    std::wstring file;
};

// A game file held open by another program (usually the running game).
class FileLockUpdateError : public AbstractUpdateError {
public:
    static constexpr int32_t KIND = 4;
    using AbstractUpdateError::operator=;
    explicit FileLockUpdateError(std::wstring file)
        : AbstractUpdateError(KIND), file(std::move(file))
    {
    }

    std::wstring file;
};

class SymlinkCreationUpdateError : public AbstractUpdateError {
public:
    static constexpr int32_t KIND = 5;
    using AbstractUpdateError::operator=;
    SymlinkCreationUpdateError(std::wstring link, std::wstring target)
        : AbstractUpdateError(KIND), link(std::move(link)), target(std::move(target))
    {
    }

    std::wstring link;
    std::wstring target;
};

// A file written by an install action does not have the checksum the
// manifest promised.
class ActionBadCRCError : public AbstractUpdateError {
public:
    static constexpr int32_t KIND = 6;
    using AbstractUpdateError::operator=;
    ActionBadCRCError(std::wstring file, uint32_t expectedCrc, uint32_t actualCrc)
        : AbstractUpdateError(KIND), file(std::move(file)), expectedCrc(expectedCrc), actualCrc(actualCrc)
    {
    }

    std::wstring file;
    uint32_t expectedCrc;
    uint32_t actualCrc;
};

// Byte counts are the low 32 bits of the planner's 64-bit figures; their
// difference modulo 2^32 is still the true shortfall below 4 GiB.
class DiskSpaceUpdateError : public AbstractUpdateError {
public:
    static constexpr int32_t KIND = 7;
    using AbstractUpdateError::operator=;
    DiskSpaceUpdateError(uint32_t required, uint32_t available)
        : AbstractUpdateError(KIND), required(required), available(available)
    {
    }

    uint32_t required;
    uint32_t available;
};

// The install manifest of a patch (file) cannot be used.
class InvalidPatchUpdateError : public AbstractUpdateError {
public:
    static constexpr int32_t KIND = 8;
    using AbstractUpdateError::operator=;
    explicit InvalidPatchUpdateError(std::wstring file)
        : AbstractUpdateError(KIND), file(std::move(file))
    {
    }

    std::wstring file;
};

// Something inside the updater went wrong that the player cannot fix.
class UpdaterRuntimeUpdateError : public AbstractUpdateError {
public:
    static constexpr int32_t KIND = 9;
    using AbstractUpdateError::operator=;
    UpdaterRuntimeUpdateError()
        : AbstractUpdateError(KIND)
    {
    }
};

// Where updates must be signed: a downloaded archive whose bytes are not
// those the signed definitions vouch for (or for which they vouch nothing).
class ArchiveNotAuthenticError : public AbstractUpdateError {
public:
    static constexpr int32_t KIND = 10;
    using AbstractUpdateError::operator=;
    explicit ArchiveNotAuthenticError(std::wstring file)
        : AbstractUpdateError(KIND), file(std::move(file))
    {
    }

    std::wstring file;
};

} // namespace Vantor
