#include "patch/InstallationContext.h"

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
    const fs::path parent = fs::weakly_canonical(absolute.parent_path(), error);
    if (error)
        return {};
    return parent / absolute.filename();
}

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

fs::path InstallationContext::installedPath(const std::wstring& name) const
{
    return resolveInside(basePath, name);
}

fs::path InstallationContext::workingPath(const std::wstring& name) const
{
    return resolveInside(patchWorkingPath, name);
}

} // namespace Vantor
