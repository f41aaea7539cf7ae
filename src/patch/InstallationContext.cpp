/*
 * Turns manifest names into paths and refuses those that lead out of a root directory.
 * installedPath and workingPath hand their root to resolveInside, which tests the name as text
 * with relativeName, then the joined path on disk with isInside, so links in existing directories
 * count too. checkLinksMovedTo holds symbolic links about to be moved to the same bound, through
 * linkLeadsInside.
 */
#include "patch/InstallationContext.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "patch/ManifestActionException.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

// The path with its existing directories resolved through links; the last
// element is kept as it is.
fs::path resolvedParent(const fs::path& path)
{
    boost::system::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return {};
    // Only the parent is resolved, so a path that is itself a link is judged by where it stands,
    // not by what it points to.
    const fs::path parent = fs::weakly_canonical(absolute.parent_path(), error);
    if (error)
        return {};
    return parent / absolute.filename();
}

// Compares whole elements, so /game/data2 is not under /game/data, and needs at least one element
// beyond the prefix: /game/data itself gives false.
bool startsWith(const fs::path& path, const fs::path& prefix)
{
    auto element = path.begin();
    for (const fs::path& part : prefix) {
        if (part == "." || part.empty())
            continue;
        if (element == path.end() || *element != part)
            return false;
        ++element;
    }
    return element != path.end();
}

} // namespace

bool InstallationContext::isInside(const fs::path& root, const fs::path& path)
{
    boost::system::error_code error;
    const fs::path canonicalRoot = fs::weakly_canonical(fs::absolute(root, error), error);
    if (error)
        return false;
    const fs::path resolved = resolvedParent(path);
    if (resolved.empty())
        return false;
    // weakly_canonical may leave a trailing "." on a directory.
    return startsWith(resolved.lexically_normal(), canonicalRoot.lexically_normal())
        && resolved.lexically_normal() != canonicalRoot.lexically_normal();
}

std::optional<fs::path> InstallationContext::relativeName(std::wstring name)
{
    // Both separators count, as manifests are written on Windows too.
    std::replace(name.begin(), name.end(), L'\\', L'/');
    const fs::path relative(name);
    // Both root tests are needed: on Windows C:a has a root name but no root directory, and /a the
    // reverse.
    if (name.empty() || relative.has_root_name() || relative.has_root_directory())
        return std::nullopt;
    for (const fs::path& element : relative) {
        if (element == "..")
            return std::nullopt;
    }
    return relative;
}

std::optional<uint64_t> InstallationContext::installedSizeAtLoad(const std::wstring& name)
{
    const std::optional<fs::path> relative = relativeName(name);
    if (!relative)
        return std::nullopt;
    // One query for presence and size: a pack weighs thousands of files.
    boost::system::error_code error;
    // The name is looked up from the current directory, not basePath. A missing file gives an
    // error, so a returned 0 means an empty file that exists.
    const uintmax_t size = fs::file_size(*relative, error);
    if (error)
        return std::nullopt;
    return size;
}

fs::path InstallationContext::resolveInside(const fs::path& root, const std::wstring& name)
{
    const std::optional<fs::path> relative = relativeName(name);
    const fs::path joined = relative ? (root / *relative).lexically_normal() : fs::path();
    if (!relative || !isInside(root, joined)) {
        LOG_ERROR(L"Manifest name %s leads outside %s : refused", name, root.wstring());
        throw ManifestActionManifestCorruptedException();
    }
    return joined;
}

bool InstallationContext::linkLeadsInside(const fs::path& root, const fs::path& parent, const fs::path& target)
{
    if (target.empty())
        return false;
    // A target may start with .. but not use it after a name, since that name may be a link and ..
    // would then climb from where it points: ../lib/a passes this loop, a/../b does not.
    bool afterName = false;
    for (const fs::path& element : target.relative_path()) {
        if (element == ".." && afterName)
            return false;
        afterName = afterName || (element != ".." && element != "." && !element.empty());
    }
    boost::system::error_code error;
    // A relative target is followed from the real directory, so links in the parent are resolved
    // first. With parent /game/a, target ../b stands for /game/b, while ../../b gives /b, outside
    // /game.
    const fs::path realParent = fs::weakly_canonical(fs::absolute(parent, error), error);
    if (error)
        return false;
    const fs::path place = target.has_root_directory() || target.has_root_name() ? target : realParent / target;
    const fs::path followed = fs::weakly_canonical(place, error);
    // followed also resolves the last element, which isInside leaves alone, so a target that is
    // itself a link leading out is refused.
    return !error && isInside(root, place.lexically_normal()) && isInside(root, followed);
}

void InstallationContext::checkLinksMovedTo(const fs::path& source, const fs::path& destination) const
{
    boost::system::error_code error;
    const fs::file_status status = fs::symlink_status(source, error);
    const auto check = [this](const fs::path& link, const fs::path& newParent) {
        boost::system::error_code readError;
        const fs::path target = fs::read_symlink(link, readError);
        if (readError || !linkLeadsInside(basePath, newParent, target)) {
            LOG_ERROR(L"Symbolic link %s would lead outside %s once moved to %s : refused", link.wstring(), basePath,
                      newParent.wstring());
            throw ManifestActionManifestCorruptedException();
        }
    };
    if (fs::is_symlink(status)) {
        check(source, destination.parent_path());
        return;
    }
    if (!fs::is_directory(status))
        return;
    // The walk does not follow links: each one is checked where it will stand.
    for (fs::recursive_directory_iterator entry(source, error), end; !error && entry != end; entry.increment(error)) {
        if (!fs::is_symlink(entry->symlink_status()))
            continue;
        // Rebuilds the link's future directory: moving /w/p to /game/p, a link /w/p/x/l gives x
        // here and is checked against /game/p/x.
        const fs::path below = entry->path().parent_path().lexically_relative(source);
        check(entry->path(), (destination / below).lexically_normal());
    }
    // The loop also stops on an error, so a tree not walked to its end is refused instead of
    // counting as checked.
    if (error) {
        LOG_ERROR(L"Unable to look for symbolic links in %s : %s", source.wstring(), utf8ToWide(error.message()));
        throw ManifestActionManifestCorruptedException();
    }
}

fs::path InstallationContext::installedPath(const std::wstring& name) const
{
    return resolveInside(basePath, name);
}

fs::path InstallationContext::workingPath(const std::wstring& name) const
{
    return resolveInside(patchWorkingPath, name);
}

} // namespace Vantor
