#include "patch/InstallationContext.h"

#include "core/config/Logger.h"
#include "patch/ManifestActionException.h"

#include <boost/filesystem/operations.hpp>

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

bool hasUnsafeElement(const fs::path& name)
{
    if (name.has_root_name() || name.has_root_directory())
        return true;
    for (const fs::path& element : name) {
        if (element == "..")
            return true;
    }
    return false;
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

fs::path InstallationContext::resolveInside(const fs::path& root, const std::wstring& name)
{
    // Both separators count, as manifests are written on Windows too.
    std::wstring portable = name;
    for (wchar_t& c : portable) {
        if (c == L'\\')
            c = L'/';
    }
    const fs::path relative(portable);
    const fs::path joined = (root / relative).lexically_normal();
    if (portable.empty() || hasUnsafeElement(relative) || !isInside(root, joined)) {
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
