#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace Vantor {

// The file operations the updater relies on. None of them throws: a failure
// is logged and comes back as false, 0 or an empty result.
class FilesystemUtility {
public:
    using Path = boost::filesystem::path;

    // Makes the executable's directory the current directory, so that every
    // relative path of the program lands next to the executable.
    static void setWorkingDirectoryToExecutable();
    static Path executablePath();
    static Path executableDirectory();
    static std::wstring executableFileName();
    static Path workingDirectory();
    static std::wstring systemTempDirectory();

    static bool exists(const Path& path);
    static bool isRegularFile(const Path& path);
    static bool isDirectory(const Path& path);
    // The entry at path itself is a symbolic link (dangling ones included).
    static bool isSymbolicLink(const Path& path);
    static uint64_t fileSize(const Path& path);
    static int64_t lastWriteTime(const Path& path);
    static uint64_t freeSpace(const Path& path);

    // Never overwrites an existing target.
    static bool copyFile(const Path& from, const Path& to);
    // Never overwrites an existing target; copies instead when the move did
    // not happen and copyOnFailure is set.
    static bool renameFile(const Path& from, const Path& to, bool copyOnFailure);
    static bool removeIfExists(const Path& path);
    // Removes a file even while another process holds it open, moving it out
    // of the way first when it cannot be removed in place.
    static bool forceRemove(const Path& path);
    // Removes a directory with its content; refuses anything that is not
    // strictly below the executable's directory.
    static bool cleanDirectory(const Path& directory);
    static bool cleanTempDirectory();
    // A name for a new temporary file in the directory ("$tmp.tmp" when the
    // system cannot give one); the file itself is not left behind.
    static std::wstring tempFileName(const Path& directory);
    static bool createSymbolicLink(const Path& target, const Path& link);

    // The directories of the program's own files (downloads, extraction,
    // temporaries) are never reached through a link (the rule for the files
    // themselves is in platform/OwnFiles.h): creates the directory with its
    // missing parents, and refuses it (false, an ERROR line naming the
    // element) when it, or one of its elements below the working directory
    // (the installation), is a symbolic link or not a directory.
    static bool createOwnDirectory(const Path& directory);

    // Points of replaceFileDurably, for tests that stop the process there.
    // The temporary is written in two halves only so that one point falls
    // inside it.
    enum class ReplaceStep {
        TemporaryCreated,
        TemporaryHalfWritten,
        TemporaryWritten,
        FileReplaced,
    };
    using ReplaceStepObserver = std::function<void(ReplaceStep)>;
    // Replaces target with content so that a crash, a full disk or a power
    // cut at any moment leaves either the previous complete file or the new
    // one: the content goes to temporary (beside target; created afresh,
    // never through a link), reaches the disk, is renamed over target, and
    // the directory reaches the disk too. ownerOnly makes the new file
    // readable and writable by its owner only, however open the old one was.
    // False with the reason in failure; the temporary is then removed.
    static bool replaceFileDurably(const Path& target, const Path& temporary, const std::string& content,
                                   bool ownerOnly, std::wstring& failure,
                                   const ReplaceStepObserver& observer = {});

    // The way from a directory (or a file's directory) to a path, as ".."
    // elements followed by the remaining elements of the path.
    static Path relativePath(const Path& from, const Path& to);
    static Path relativeToWorkingDirectory(const Path& path);
    // Equal text, with '\' and '/' counted as the same character.
    static bool samePath(const std::wstring& a, const std::wstring& b);

    static constexpr const wchar_t* kTempFilePrefix = L"orv";
    static constexpr const char* kGarbageFileName = "OrvaneGarbageFile";

private:
    static Path cachedExecutablePath_;
};

} // namespace Vantor
