/*
 * Makes one symbolic link match a manifest entry, creating, retargeting or keeping it. create
 * reads the two attributes; execute then calls resolve, which checks the target and throws before
 * anything on disk is touched, and passes the resulting Paths to the later steps. What stands at
 * the link's name picks the branch: a link goes to replaceLink, anything else is cleared by
 * removeObstacle before createLink. Success returns 0, and the failures detected here are logged
 * and thrown.
 */
#include "patch/actions/ManifestSymlinkAction.h"

#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestXml.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/operations.hpp>

namespace Vantor {

namespace fs = boost::filesystem;

// L, T and A of the log line: the link, the target as written (normalised;
// the link is made with this text, the one that was checked) and the target
// as seen from the link's real directory.
struct ManifestSymlinkAction::Paths {
    fs::path link;
    fs::path target;
    // Serves the existence, kind and equivalence tests; the link itself is made with target.
    fs::path absoluteTarget;
};

ManifestSymlinkAction::ManifestSymlinkAction(std::wstring name, std::wstring target)
    : ManifestAction(SYMLINK), name_(std::move(name)), target_(std::move(target))
{
}

std::shared_ptr<ManifestAction> ManifestSymlinkAction::create(const tinyxml2::XMLElement& element)
{
    // Only a missing attribute gives null here; an empty target passes and is refused later by
    // resolve.
    const std::optional<std::wstring> name = ManifestXml::attribute(element, "name");
    if (!name) {
        LOG_ERROR(L"No attribute for tag name in Symlink Action");
        return nullptr;
    }
    const std::optional<std::wstring> target = ManifestXml::attribute(element, "target");
    if (!target) {
        LOG_ERROR(L"No attribute for tag target in Symlink Action");
        return nullptr;
    }
    return std::make_shared<ManifestSymlinkAction>(*name, *target);
}

std::wstring ManifestSymlinkAction::describe() const
{
    return L"Symlink named " + name_ + L" pointing to " + target_;
}

// With a link in /inst/a/b and the target "../c/./lib", target becomes "../c/lib" and
// absoluteTarget "/inst/a/c/lib".
ManifestSymlinkAction::Paths ManifestSymlinkAction::resolve(const InstallationContext& context) const
{
    Paths paths;
    paths.link = context.installedPath(name_);
    paths.target = fs::path(target_).lexically_normal();
    // The link is read from the directory it really stands in, which may be
    // elsewhere than its name says when a directory on the way is a link.
    boost::system::error_code error;
    // The weak form accepts a parent that does not exist yet, which matters because execute
    // creates the directories only after this call.
    const fs::path realParent = fs::weakly_canonical(paths.link.parent_path(), error);
    // An absolute target stands for itself (appending it would bury it
    // below the link's directory).
    paths.absoluteTarget = paths.target.has_root_directory() || paths.target.has_root_name()
        ? paths.target
        : (realParent / paths.target).lexically_normal();
    // An unresolved parent counts as a refusal too, since the containment test would have no real
    // directory to start from.
    if (target_.empty() || error || !InstallationContext::linkLeadsInside(context.basePath, realParent, paths.target)) {
        LOG_ERROR(L"Symlink target %s leads outside %s : refused", target_, context.basePath);
        throw ManifestActionManifestCorruptedException();
    }
    return paths;
}

int ManifestSymlinkAction::execute(const InstallationContext& context)
{
    const Paths paths = resolve(context);
    LOG_DEBUG(L"Mise a jour d'un symlink : [L=>T(A)] %s => %s (%s)", paths.link.wstring(), paths.target.wstring(),
              paths.absoluteTarget.wstring());
    if (VantorConfiguration::getInstance()->getProperty(L"OS_NAME") == L"WINDOWS") {
        LOG_ERROR(L"Creation d'un lien symbolique sous Windows interdit");
        throw ManifestActionManifestCorruptedException();
    }
    // Tested before any directory is made or old link removed, so a missing target leaves the
    // existing link as it was.
    if (!FilesystemUtility::exists(paths.absoluteTarget)) {
        LOG_ERROR(L"Creation d'un lien symbolique vers %s impossible : la cible n'existe pas", paths.target.wstring());
        throw ManifestActionSymlinkCreationException(paths.link.wstring(), paths.target.wstring());
    }
    boost::system::error_code error;
    fs::create_directories(paths.link.parent_path(), error);

    // symlink_status examines the link itself. Plain status would follow it, reporting a link to a
    // directory as a directory and a dangling link as not found, and the wrong branch would run.
    const fs::file_status status = fs::symlink_status(paths.link, error);
    if (fs::is_symlink(status))
        return replaceLink(paths);
    if (fs::exists(status))
        removeObstacle(paths);
    return createLink(paths);
}

int ManifestSymlinkAction::replaceLink(const Paths& paths) const
{
    LOG_DEBUG(L"Le lien existe deja");
    boost::system::error_code error;
    // Both sides are followed, so a link spelled differently that reaches the same file or
    // directory is kept and its text is not rewritten. An error, as a dangling link can give,
    // leads to replacement.
    if (fs::equivalent(paths.link, paths.absoluteTarget, error) && !error) {
        LOG_DEBUG(L"Lien symbolique deja OK");
        return 0;
    }
    LOG_DEBUG(L"Le lien pointe vers le mauvais dossier, on le remplace");
    try {
        // forceRemove looks through the link and misses a dangling one.
        fs::remove(paths.link);
    } catch (const fs::filesystem_error&) {
        LOG_ERROR(L"Exception lors de la suppression de %s", paths.link.wstring());
        throw ManifestActionSymlinkCreationException(paths.link.wstring(), paths.target.wstring());
    }
    // The target text is used as written, so a relative link stays relative and keeps working when
    // the whole tree is moved.
    if (!FilesystemUtility::createSymbolicLink(paths.target, paths.link)) {
        LOG_ERROR(L"Mise a jour du lien symbolique impossible");
        throw ManifestActionSymlinkCreationException(paths.link.wstring(), paths.target.wstring());
    }
    LOG_DEBUG(L"Lien symbolique mis a jour");
    return 0;
}

// Clears what occupies the link's name; the kind of the target, not of the obstacle, selects how.
void ManifestSymlinkAction::removeObstacle(const Paths& paths) const
{
    LOG_DEBUG(L"Lien existe mais n'est pas symbolique, on efface avant creation");
    if (!FilesystemUtility::isDirectory(paths.absoluteTarget)) {
        FilesystemUtility::forceRemove(paths.link);
        return;
    }
    boost::system::error_code error;
    // is_empty holds for a directory without entries and also for a file of zero bytes, so either
    // is removed here. An error skips this branch.
    if (fs::is_empty(paths.link, error) && !error) {
        if (!FilesystemUtility::forceRemove(paths.link)) {
            LOG_ERROR(L"Impossible de supprimer le fichier qui occupe link, nous ne pourrons pas creer le symlink");
            throw ManifestActionSymlinkCreationException(paths.link.wstring(), paths.target.wstring());
        }
        return;
    }
    if (!FilesystemUtility::cleanDirectory(paths.link)) {
        LOG_ERROR(L"Impossible de supprimer le repertoire, nous ne pourrons pas creer le symlink");
        throw ManifestActionSymlinkCreationException(paths.link.wstring(), paths.target.wstring());
    }
}

// Expects the name to be free and the parent directory to exist, which execute arranges
// beforehand.
int ManifestSymlinkAction::createLink(const Paths& paths) const
{
    LOG_DEBUG(L"Lien inexistant : on le cree");
    if (!FilesystemUtility::createSymbolicLink(paths.target, paths.link)) {
        LOG_ERROR(L"Creation du lien symbolique impossible");
        throw ManifestActionSymlinkCreationException(paths.link.wstring(), paths.target.wstring());
    }
    LOG_DEBUG(L"Lien symbolique cree");
    return 0;
}

} // namespace Vantor
