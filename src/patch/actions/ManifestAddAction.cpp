/*
 * Moves one extracted file from the working directory to its place in the installation, then
 * checks its CRC there. The manifest element is turned into an action only if both names and the
 * CRC can be read; execution resolves the names, clears the destination, renames and verifies, in
 * that order. Failures leave as exceptions whose type separates a file that can't be replaced from
 * a manifest or archive that doesn't match.
 */
#include "patch/actions/ManifestAddAction.h"

#include "core/config/Logger.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestXml.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

// The old per-game version files are superseded by the components file; an
// archive that still carries one must not bring it back.
bool isLegacyGamesFile(const fs::path& destination)
{
    // Only the last path component counts, and case matters: "games.xml" and "games_1.xml" match
    // in whichever directory, "Games.xml" does not.
    const std::wstring name = destination.filename().wstring();
    return name.starts_with(L"games") && name.ends_with(L".xml");
}

} // namespace

ManifestAddAction::ManifestAddAction(std::wstring nameFrom, std::wstring nameTo, uint32_t crc)
    : ManifestAction(ADD), nameFrom_(std::move(nameFrom)), nameTo_(std::move(nameTo)), crc_(crc)
{
}

std::shared_ptr<ManifestAction> ManifestAddAction::create(const tinyxml2::XMLElement& element)
{
    const std::optional<std::wstring> nameFrom = ManifestXml::attribute(element, "nameFrom");
    if (!nameFrom) {
        LOG_ERROR(L"No attribute for tag NameFrom in Add Action");
        return nullptr;
    }
    const std::optional<std::wstring> nameTo = ManifestXml::attribute(element, "nameTo");
    if (!nameTo) {
        LOG_ERROR(L"No attribute for tag NameTo in Add Action");
        return nullptr;
    }
    // The CRC is mandatory, since execute has no other way to tell a damaged file from a good one.
    const std::optional<uint32_t> crc = ManifestXml::hexadecimalAttribute(element, "crc");
    if (!crc) {
        LOG_ERROR(L"No crc attribute for action add");
        return nullptr;
    }
    return std::make_shared<ManifestAddAction>(*nameFrom, *nameTo, *crc);
}

std::wstring ManifestAddAction::describe() const
{
    return L"Add " + nameFrom_ + L" to " + nameTo_;
}

int ManifestAddAction::execute(const InstallationContext& context)
{
    // Both names are checked before anything is touched.
    const fs::path source = context.workingPath(nameFrom_);
    const fs::path destination = context.installedPath(nameTo_);
    // Skipping counts as success, so the manifest goes on. Nothing is moved or removed: an
    // installed file of that name stays as it is.
    if (isLegacyGamesFile(destination))
        return 0;
    // Has to come before the removal below: if it throws, the installed file is still in place.
    context.checkLinksMovedTo(source, destination);

    if (FilesystemUtility::exists(destination) && !FilesystemUtility::forceRemove(destination)) {
        LOG_ERROR(L">> impossible d'acceder au fichier %ls, il est protege ou lu par un autre process",
                  destination.wstring());
        throw ManifestActionFileLockedException(destination.wstring());
    }
    // The error is dropped because the rename below fails anyway when the parent directory could
    // not be made, and that failure is reported.
    boost::system::error_code ignored;
    fs::create_directories(destination.parent_path(), ignored);

    if (!FilesystemUtility::exists(source)) {
        LOG_ERROR(L"Manifest corrupted : file %s not present in uncompressed files", source.filename().wstring());
        throw ManifestActionManifestCorruptedException();
    }
    if (!FilesystemUtility::renameFile(source, destination, true)) {
        LOG_ERROR(L">> impossible de renommer le fichier %s -> %s", source.wstring(), destination.wstring());
        throw ManifestActionFileLockedException(destination.wstring());
    }

    // An interruption here leaves the new file installed but its CRC unchecked. The sum is taken
    // at the destination, so it covers what the rename really left there.
    boost::this_thread::interruption_point();
    if (!checkCrc(destination, crc_, nullptr)) {
        LOG_WARN(L">> file %s check CRC wrong - archive was wrong ?", destination.wstring());
        throw ManifestActionManifestCorruptedException();
    }
    return 0;
}

} // namespace Vantor
