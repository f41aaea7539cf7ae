/*
 * Answers questions about paths and copies, moves, removes, creates and replaces files, turning
 * most errors into return values and log lines. setWorkingDirectoryToExecutable() fills the one
 * piece of shared state, the cached executable path, and has to run before the executable getters
 * and cleanDirectory() are of use. Paths are compared element by element: cleanDirectory() first
 * resolves links, while createOwnDirectory() inspects the path as written so that it can refuse
 * them. Relative paths depend on the process's current directory.
 */
#include "system/FilesystemUtility.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "platform/ExecutablePath.h"
#include "platform/MoveWithoutReplacing.h"
#include "platform/OwnFiles.h"
#include "platform/TempFiles.h"
#include "system/OwnFile.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor {

FilesystemUtility::Path FilesystemUtility::cachedExecutablePath_;

namespace {

std::wstring messageOf(const std::exception& error) { return utf8ToWide(error.what()); }

// The path's elements after "." were dropped and ".." resolved, without
// touching the disk.
std::vector<std::wstring> normalisedElements(const fs::path& path)
{
    std::vector<std::wstring> elements;
    for (const fs::path& element : path) {
        const std::wstring text = element.wstring();
        if (text == L"." || text.empty())
            continue;
        // ".." removes the element before it but never the root: "/a/b/../c" becomes "/", "a",
        // "c". A leading ".." of a relative path is dropped, so paths should be made absolute
        // before they come here.
        if (text == L".." && !elements.empty() && elements.back() != L"/")
            elements.pop_back();
        else if (text != L"..")
            elements.push_back(text);
    }
    return elements;
}

// Resolves every link of the part of the path that exists, so that a path is
// judged by where it really leads.
fs::path resolved(const fs::path& path)
{
    boost::system::error_code error;
    // The error code covers only the canonical step; absolute() can still throw, which
    // cleanDirectory() catches.
    fs::path real = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path) : real;
}

// Whole elements are compared, not text, so "/app2" is not below "/app". A root is not below
// itself, as the candidate needs more elements. An empty root would have every non-empty path
// below it.
bool isStrictlyBelow(const fs::path& candidate, const fs::path& root)
{
    const std::vector<std::wstring> inner = normalisedElements(candidate);
    const std::vector<std::wstring> outer = normalisedElements(root);
    if (inner.size() <= outer.size())
        return false;
    for (size_t i = 0; i < outer.size(); ++i)
        if (!FilesystemUtility::samePath(inner[i], outer[i]))
            return false;
    return true;
}

} // namespace

void FilesystemUtility::setWorkingDirectoryToExecutable()
{
    boost::system::error_code error;
    // The lookup is repeated only when the cached path is empty or no longer exists. It has to be
    // made absolute before the current directory changes, or a relative path would be resolved
    // against the wrong place.
    if (cachedExecutablePath_.empty() || !fs::exists(cachedExecutablePath_, error))
        cachedExecutablePath_ = fs::absolute(platform::currentExecutablePath());
    const Path directory = fs::absolute(cachedExecutablePath_.parent_path());
    if (fs::exists(directory, error))
        fs::current_path(directory, error);
    else
        LOG_ERROR(L"Error : workingPath found ins invalid : %s", directory.wstring());
}

// Empty until setWorkingDirectoryToExecutable() has run; the directory and file name below derive
// from the same value.
FilesystemUtility::Path FilesystemUtility::executablePath()
{
    return cachedExecutablePath_;
}

FilesystemUtility::Path FilesystemUtility::executableDirectory()
{
    return cachedExecutablePath_.parent_path();
}

std::wstring FilesystemUtility::executableFileName()
{
    return cachedExecutablePath_.filename().wstring();
}

FilesystemUtility::Path FilesystemUtility::workingDirectory()
{
    boost::system::error_code error;
    // Gives an empty path when the current directory cannot be read.
    return fs::current_path(error);
}

std::wstring FilesystemUtility::systemTempDirectory()
{
    return platform::systemTempDirectory();
}

// Follows links, so a dangling link counts as missing. A failed lookup also gives false, which
// therefore does not prove that nothing is there.
bool FilesystemUtility::exists(const Path& path)
{
    try {
        return fs::exists(path);
    } catch (const fs::filesystem_error& error) {
        LOG_ERROR(L"Exception while checking file presence : %s", messageOf(error));
        return false;
    }
}

bool FilesystemUtility::isRegularFile(const Path& path)
{
    boost::system::error_code error;
    return fs::is_regular_file(path, error);
}

// A link to a directory counts as a directory, because the status of its target is read.
bool FilesystemUtility::isDirectory(const Path& path)
{
    boost::system::error_code error;
    return fs::is_directory(path, error);
}

bool FilesystemUtility::isSymbolicLink(const Path& path)
{
    boost::system::error_code error;
    // symlink_status() reads the entry itself; status() would follow the link and never report
    // one.
    return fs::is_symlink(fs::symlink_status(path, error));
}

uint64_t FilesystemUtility::fileSize(const Path& path)
{
    if (!isRegularFile(path)) {
        LOG_ERROR(L"File size only available on regular files %s", path.wstring());
        return 0;
    }
    boost::system::error_code error;
    // The file can vanish after the check above, so this call needs its own error handling. A
    // result of 0 means either an empty file or a failure.
    const uintmax_t size = fs::file_size(path, error);
    if (error) {
        LOG_ERROR(L"Size of %s can not be retreive : %s ( code %d)", path.wstring(), utf8ToWide(error.message()),
                  error.value());
        return 0;
    }
    return size;
}

int64_t FilesystemUtility::lastWriteTime(const Path& path)
{
    try {
        return static_cast<int64_t>(fs::last_write_time(path));
    } catch (const fs::filesystem_error& error) {
        LOG_ERROR(L"Exception while getting last write time : %s", messageOf(error));
        return 0;
    }
}

uint64_t FilesystemUtility::freeSpace(const Path& path)
{
    boost::system::error_code error;
    const fs::space_info space = fs::space(path, error);
    // Counts the space open to ordinary processes, which can be less than all free space. A failed
    // query looks like a full disk.
    return error ? 0 : space.available;
}

bool FilesystemUtility::copyFile(const Path& from, const Path& to)
{
    if (!exists(from)) {
        LOG_ERROR(L"Unable to copy %s : file does not exists", from.wstring());
        return false;
    }
    if (exists(to)) {
        LOG_ERROR(L"Unable to copy to %s : dest file already exists", to.wstring());
        return false;
    }
    try {
        // The check above gives a clear log line; with the option none, the copy still fails if
        // the target appears after that check.
        fs::copy_file(from, to, fs::copy_options::none);
        return true;
    } catch (const fs::filesystem_error& error) {
        LOG_ERROR(L"Exception while copying file %s to %s : %s", from.wstring(), to.wstring(), messageOf(error));
        return false;
    }
}

bool FilesystemUtility::renameFile(const Path& from, const Path& to, bool copyOnFailure)
{
    if (!exists(from)) {
        LOG_ERROR(L"Unable to rename %s : file does not exists", from.wstring());
        return false;
    }
    if (exists(to)) {
        LOG_ERROR(L"Unable to rename from %s to %s : dest file already exists", from.wstring(), to.wstring());
        return false;
    }
    try {
        fs::rename(from, to);
        if (exists(to))
            return true;
    } catch (const fs::filesystem_error& error) {
        LOG_ERROR(L"Exception while renaming file %s to %s : %s", from.wstring(), to.wstring(), messageOf(error));
        return false;
    } catch (...) {
        LOG_ERROR(L"Unknown exception caught.");
    }
    return copyOnFailure && copyFile(from, to);
}

bool FilesystemUtility::removeIfExists(const Path& path)
{
    boost::system::error_code error;
    // The entry itself is examined, so a dangling link can be removed too, and a link's target
    // stays untouched. False also means that there was nothing to remove.
    if (!fs::exists(fs::symlink_status(path, error)))
        return false;
    return fs::remove(path, error) && !error;
}

bool FilesystemUtility::forceRemove(const Path& path)
{
    if (!exists(path))
        return false;
    // The second check covers a file that another process removed in between, for which
    // removeIfExists() gives false.
    if (removeIfExists(path) || !exists(path))
        return true;

    // Both moves refuse to replace what is already at their target: nothing
    // but the named path may ever be removed.
    const Path aside(tempFileName(systemTempDirectory()));
    // Each round tries a move to the temporary directory, then one to a fixed name in the current
    // directory, and then waits. Six rounds of 500 ms can block the caller for about three
    // seconds.
    for (int round = 0; round < 6; ++round) {
        try {
            boost::system::error_code error;
            // The failure is thrown so that the handler below logs it; the round then carries on
            // with the second move.
            if (!platform::moveWithoutReplacing(path, aside, error))
                throw fs::filesystem_error("rename", path, aside, error);
            // The result is ignored: a file still held open may stay under the new name, but the
            // original path is free, and that is what counts.
            removeIfExists(aside);
            if (!exists(path))
                return true;
        } catch (const fs::filesystem_error& error) {
            LOG_ERROR(L"Exception while forceRemoving %s, %s", path.wstring(), messageOf(error));
        } catch (const std::exception& error) {
            LOG_ERROR(L"Exception while removing : %s", messageOf(error));
        } catch (...) {
            LOG_ERROR(L"Unknown exception while forceRemoving %s", path.wstring());
        }

        bool renamedToGarbage = false;
        try {
            boost::system::error_code error;
            renamedToGarbage = platform::moveWithoutReplacing(path, Path(kGarbageFileName), error);
        } catch (...) {
            LOG_ERROR(L"Exception while trying std::remove on %s", path.wstring());
        }
        if (renamedToGarbage)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Success is judged by the path being free, whichever step achieved it.
    return !exists(path);
}

bool FilesystemUtility::cleanDirectory(const Path& directory)
{
    try {
        // Until the executable is known nothing counts as below it.
        const Path root = executableDirectory();
        // Both sides are resolved first, so neither ".." nor a link can lead the removal outside.
        // With the executable in "/opt/app", "/opt/app/tmp" is accepted, while "/opt/app" itself
        // and a "/opt/app/tmp" that links to "/home" are refused.
        if (root.empty() || !isStrictlyBelow(resolved(directory), resolved(root))) {
            LOG_ERROR(L"Unable to delete a directory not under the executable path");
            return false;
        }
        // A directory that does not exist counts as cleaned. Links inside it are removed without
        // following them.
        fs::remove_all(directory);
        return true;
    } catch (...) {
        LOG_ERROR(L"Error while trying to clean directory %s", directory.wstring());
        return false;
    }
}

bool FilesystemUtility::cleanTempDirectory()
{
    return cleanDirectory(Path(VantorConfiguration::getInstance()->getProperty(L"VANTOR_TEMP_DIR")));
}

std::wstring FilesystemUtility::tempFileName(const Path& directory)
{
    const auto created = platform::createUniqueFile(directory, kTempFilePrefix);
    if (!created)
        return L"$tmp.tmp";
    // Creating the file proved the name free, but after this removal another process can take it.
    // Callers should therefore use the name with an operation that refuses an existing target, as
    // forceRemove() does.
    removeIfExists(*created);
    return created->wstring();
}

bool FilesystemUtility::createSymbolicLink(const Path& target, const Path& link)
{
    boost::system::error_code error;
    // Fails when something already exists at link. The target need not exist, and a relative one
    // is read from the link's own directory.
    fs::create_symlink(target, link, error);
    return !error;
}

bool FilesystemUtility::createOwnDirectory(const Path& directory)
{
    boost::system::error_code error;
    const Path absolute = fs::absolute(directory, error);
    const std::vector<std::wstring> elements = normalisedElements(absolute);
    const std::vector<std::wstring> root = normalisedElements(workingDirectory());
    if (error || elements.empty()) {
        LOG_ERROR(L"Unable to create directory %s", directory.wstring());
        return false;
    }
    // Below the installation every element is looked at; elsewhere (a
    // directory configured outside it) only the directory itself.
    const bool belowRoot = isStrictlyBelow(absolute, workingDirectory());
    // With "/opt/app" as working directory (three elements, counting "/"), "/opt/app/tmp/x" is
    // checked from index 3, "tmp". Outside it, "/data/x" is checked from index 2, its last
    // element. The working directory itself is not strictly below and follows the second rule.
    const size_t firstChecked = belowRoot ? root.size() : elements.size() - 1;
    Path current;
    for (size_t i = 0; i < elements.size(); ++i) {
        // Unchecked elements are joined as well, since current must hold the full path up to the
        // element being looked at.
        current /= elements[i];
        if (i < firstChecked)
            continue;
        boost::system::error_code statusError; // set for a missing path too
        // The link itself has to be seen here: following it would let a link to a valid directory
        // pass.
        const fs::file_status status = fs::symlink_status(current, statusError);
        if (fs::is_symlink(status) || (fs::exists(status) && !fs::is_directory(status))) {
            LOG_ERROR(L"Directory %s is a symbolic link or not a directory : %s refused", current.wstring(),
                      directory.wstring());
            return false;
        }
        if (fs::exists(status))
            continue;
        // Parents before the first checked element are made in one go. For later elements the
        // previous round has already made or found the parent.
        if (i == firstChecked && current.has_parent_path())
            fs::create_directories(current.parent_path(), error);
        if (!error)
            fs::create_directory(current, error);
        // Another thread may have made it meanwhile, which is as good.
        if (error && !fs::is_directory(fs::symlink_status(current, statusError))) {
            LOG_ERROR(L"Unable to create directory %s : %s", current.wstring(), utf8ToWide(error.message()));
            return false;
        }
        // An error tolerated above would otherwise keep the next element from being created.
        error.clear();
    }
    return true;
}

bool FilesystemUtility::replaceFileDurably(const Path& target, const Path& temporary, const std::string& content,
                                           bool ownerOnly, std::wstring& failure, const ReplaceStepObserver& observer)
{
    const auto reached = [&observer](ReplaceStep step) {
        if (observer)
            observer(step);
    };
    // Stream failures may carry no error code, hence the fixed text. The removal uses its own
    // error code, so the reported reason stays that of the first failure.
    const auto fail = [&](const std::wstring& what, const boost::system::error_code& error) {
        failure = what + L" : " + (error ? utf8ToWide(error.message()) : std::wstring(L"write failed"));
        boost::system::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    };
    OwnFile file(temporary, platform::OwnFileOpening{platform::OwnFileMode::Fresh, ownerOnly, false});
    if (!file.isOpen())
        return fail(L"unable to create " + temporary.wstring(), file.error());
    reached(ReplaceStep::TemporaryCreated);
    // Odd sizes round down: 5 bytes are written as 2 and 3. Empty content passes through both
    // writes and gives an empty file.
    const size_t half = content.size() / 2;
    file.stream().write(content.data(), static_cast<std::streamsize>(half));
    // The flush moves the first half out of the stream's buffer, so an observer that stops the
    // process here really leaves a partly written temporary.
    if (file.stream().flush())
        reached(ReplaceStep::TemporaryHalfWritten);
    file.stream().write(content.data() + half, static_cast<std::streamsize>(content.size() - half));
    // The order matters: the stream's buffer goes to the system, the system's data to the disk,
    // and only then may the rename follow. Renaming earlier could leave an incomplete file under
    // the target's name after a power cut.
    if (!file.stream().flush() || !file.syncToDisk() || !file.close())
        return fail(L"unable to write " + temporary.wstring(), file.error());
    reached(ReplaceStep::TemporaryWritten);
    boost::system::error_code error;
    if (!platform::replaceDurably(temporary, target, error)) {
        // Only the wait failed when the temporary is gone: the file is replaced.
        if (!fs::exists(fs::symlink_status(temporary))) {
            // False is returned here with the new content already in place, so a caller must not
            // take false to mean that the old file is still there. There is no temporary left for
            // fail() to remove.
            failure = L"replaced " + target.wstring() + L" but unable to sync its directory : "
                + utf8ToWide(error.message());
            return false;
        }
        return fail(L"unable to replace " + target.wstring(), error);
    }
    reached(ReplaceStep::FileReplaced);
    return true;
}

FilesystemUtility::Path FilesystemUtility::relativePath(const Path& from, const Path& to)
{
    Path start = fs::absolute(from);
    // A start that does not exist is not a directory either, so its last element is dropped as if
    // it were a file name.
    if (!isDirectory(start))
        start = start.parent_path();
    const Path end = fs::absolute(to);

    // A "." element (which is also how a trailing separator reads) leads
    // nowhere: counting it would add a ".." too many.
    const auto elementsOf = [](const Path& path) {
        std::vector<Path> elements;
        for (const Path& element : path)
            if (element != ".")
                elements.push_back(element);
        return elements;
    };
    const std::vector<Path> startElements = elementsOf(start);
    const std::vector<Path> endElements = elementsOf(end);

    auto startAt = startElements.begin();
    auto endAt = endElements.begin();
    // Skips the common beginning. From directory "/a/b" to "/a/c/d" this leaves "b" and "c", "d",
    // which gives "../c/d"; equal paths give an empty result.
    while (startAt != startElements.end() && endAt != endElements.end() &&
           samePath(startAt->wstring(), endAt->wstring())) {
        ++startAt;
        ++endAt;
    }
    Path result;
    for (; startAt != startElements.end(); ++startAt)
        result /= "..";
    for (; endAt != endElements.end(); ++endAt)
        result /= *endAt;
    return result;
}

FilesystemUtility::Path FilesystemUtility::relativeToWorkingDirectory(const Path& path)
{
    return relativePath(workingDirectory(), path);
}

// Case matters, and nothing is normalised: "a\b" equals "a/b", but "a//b" does not. Since
// separators are exchanged one for one, texts of different length can never match.
bool FilesystemUtility::samePath(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const wchar_t x = a[i] == L'\\' ? L'/' : a[i];
        const wchar_t y = b[i] == L'\\' ? L'/' : b[i];
        if (x != y)
            return false;
    }
    return true;
}

} // namespace Vantor
