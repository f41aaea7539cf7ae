/*
 * Renames a file or directory within the installation, after clearing whatever occupies the new
 * name. Both names are resolved first, then a missing source is handled apart, since it can mean
 * that the move was already done. With the source present, the link check, the clearing of the
 * destination, the creation of its parent and the rename follow in that order. Failures are thrown
 * as locked file, missing file or corrupted manifest.
 */
#include "patch/actions/ManifestMoveAction.h"

#include "core/config/Logger.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestXml.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/operations.hpp>

namespace Vantor {

namespace fs = boost::filesystem;

ManifestMoveAction::ManifestMoveAction(std::wstring nameFrom, std::wstring nameTo, bool subdirs, bool optional)
    : ManifestAction(MOVE), nameFrom_(std::move(nameFrom)), nameTo_(std::move(nameTo)), subdirs_(subdirs),
      optional_(optional)
{
}

std::shared_ptr<ManifestAction> ManifestMoveAction::create(const tinyxml2::XMLElement& element)
{
    const std::optional<std::wstring> nameFrom = ManifestXml::attribute(element, "nameFrom");
    if (!nameFrom) {
        LOG_ERROR(L"No attribute for tag NameFrom in Move Action");
        return nullptr;
    }
    const std::optional<std::wstring> nameTo = ManifestXml::attribute(element, "nameTo");
    if (!nameTo) {
        LOG_ERROR(L"No attribute for tag NameTo in Move Action");
        return nullptr;
    }
    // Both flags are read without a rejection path, unlike the names, so they can't make the
    // element invalid.
    return std::make_shared<ManifestMoveAction>(*nameFrom, *nameTo, ManifestXml::booleanAttribute(element, "subdirs"),
                                                ManifestXml::booleanAttribute(element, "optional"));
}

std::wstring ManifestMoveAction::describe() const
{
    return L"Move " + nameFrom_ + L" to " + nameTo_;
}

int ManifestMoveAction::execute(const InstallationContext& context)
{
    const fs::path from = context.installedPath(nameFrom_);
    const fs::path to = context.installedPath(nameTo_);
    // Tested before the destination is cleared: on a repeated run the destination may be the only
    // copy left, and clearing it would lose the moved file.
    if (!FilesystemUtility::exists(from))
        return handleMissingSource(from, to);

    context.checkLinksMovedTo(from, to);
    clearDestination(from, to);
    boost::system::error_code ignored;
    // A failure here is not reported by itself; it shows up as a failed rename, thrown as a locked
    // file.
    fs::create_directories(to.parent_path(), ignored);
    if (!FilesystemUtility::renameFile(from, to, false))
        throw ManifestActionFileLockedException(to.wstring());
    return 0;
}

void ManifestMoveAction::clearDestination(const fs::path& from, const fs::path& to) const
{
    // A link in the way is replaced as a link: whatever it points to stays.
    boost::system::error_code error;
    // The status is that of the entry itself, so a link to a directory takes the link branch and
    // never has its target's contents cleaned. A free destination matches no branch and passes
    // straight through.
    const fs::file_status status = fs::symlink_status(to, error);
    if (fs::is_directory(status)) {
        // An existing directory is emptied only when the manifest asks for it with subdirs;
        // otherwise the action stops before anything is deleted.
        if (!subdirs_) {
            LOG_ERROR(L">> On tente de bouger un repertoire vers un autre repertoire existant, mais sans specifier "
                      L"subdirs=true  %ls => %ls",
                      from.wstring(), to.wstring());
            throw ManifestActionManifestCorruptedException();
        }
        if (!FilesystemUtility::cleanDirectory(to))
            throw ManifestActionFileLockedException(to.wstring());
    } else if (fs::is_symlink(status)) {
        // The removal must both succeed and have removed something, since the rename needs the
        // name to be free.
        if (!fs::remove(to, error) || error)
            throw ManifestActionFileLockedException(to.wstring());
    } else if (fs::exists(status) && !FilesystemUtility::forceRemove(to)) {
        throw ManifestActionFileLockedException(to.wstring());
    }
}

// Moving a to b twice shows the cases: on the second run a is gone and b exists, so an optional
// move returns 0, while a non-optional one throws.
int ManifestMoveAction::handleMissingSource(const fs::path& from, const fs::path& to) const
{
    if (!optional_) {
        LOG_ERROR(L">> On tente de renommer (non optionnel) un fichier qui n'existe pas : %s", nameFrom_);
        throw ManifestActionMissingFileException(from.wstring());
    }
    if (FilesystemUtility::exists(to)) {
        LOG_INFO(L"Not moving %s to %s : already moved", nameFrom_, nameTo_);
        return 0;
    }
    LOG_ERROR(L">> On tente de renommer (optionnel) un fichier qui n'existe pas : %s, mais la dest n'existe pas non "
              L"plus : %s",
              nameFrom_, nameTo_);
    // Optional does not excuse a file absent from both places: no earlier move explains that.
    throw ManifestActionMissingFileException(from.wstring());
}

} // namespace Vantor
