#include "patch/actions/ManifestPatchAction.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestActionListener.h"
#include "patch/ManifestXml.h"
#include "patch/VcdiffDecoder.h"
#include "system/FilesystemUtility.h"
#include "system/OwnFile.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

const wchar_t* const kDecodeFailure = L"Error while applying xdelta patch";

// Paths cross into the decoder as UTF-8 and come back through the shared
// conversion, so that wide names reach the file system unchanged on Windows.
std::string utf8Of(const fs::path& path) { return wideToUtf8(path.wstring()); }

// The installed file a manifest name designates, without logging: a name
// that leads outside the current directory only loses its weight here, and
// execute refuses it with the proper error.
std::optional<fs::path> quietlyInside(const fs::path& root, const std::wstring& name)
{
    const std::optional<fs::path> relative = InstallationContext::relativeName(name);
    if (!relative)
        return std::nullopt;
    const fs::path joined = (root / *relative).lexically_normal();
    if (!InstallationContext::isInside(root, joined))
        return std::nullopt;
    return joined;
}

// Anything at the path, a dangling link included.
bool isPresent(const fs::path& path)
{
    boost::system::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_not_found && !error;
}

// A link goes as the link itself: the forced removal looks through it and
// would leave a dangling one in place.
// The decoded file replaces the installed one with the same permissions: a
// patched program stays runnable.
void keepPermissions(const fs::path& from, const fs::path& to)
{
    boost::system::error_code error;
    const fs::file_status status = fs::status(from, error);
    if (!error && fs::is_regular_file(status))
        fs::permissions(to, status.permissions(), error);
}

bool removeTemporary(const fs::path& path)
{
    boost::system::error_code error;
    if (fs::is_symlink(fs::symlink_status(path, error)))
        return fs::remove(path, error) && !error;
    return FilesystemUtility::forceRemove(path);
}

float weightOf(const std::wstring& nameTo)
{
    const std::optional<fs::path> file = quietlyInside(FilesystemUtility::workingDirectory(), nameTo);
    if (!file || !FilesystemUtility::exists(*file))
        return 1.0f;
    return static_cast<float>(FilesystemUtility::fileSize(*file));
}

} // namespace

// --- Action -------------------------------------------------------------------

ManifestPatchAction::ManifestPatchAction(std::wstring nameFrom, std::wstring nameTo, uint32_t crc)
    : ManifestAction(PATCH, weightOf(nameTo)), nameFrom_(std::move(nameFrom)), nameTo_(std::move(nameTo)), crc_(crc)
{
}

std::shared_ptr<ManifestAction> ManifestPatchAction::create(const tinyxml2::XMLElement& element)
{
    const std::optional<std::wstring> nameFrom = ManifestXml::attribute(element, "nameFrom");
    if (!nameFrom) {
        LOG_ERROR(L"No attribute for tag NameFrom in Patch Action");
        return nullptr;
    }
    const std::optional<std::wstring> nameTo = ManifestXml::attribute(element, "nameTo");
    if (!nameTo) {
        LOG_ERROR(L"No attribute for tag NameTo in Patch Action");
        return nullptr;
    }
    const std::optional<uint32_t> crc = ManifestXml::hexadecimalAttribute(element, "crc");
    if (!crc) {
        LOG_ERROR(L"No crc attribute for action patch");
        return nullptr;
    }
    return std::make_shared<ManifestPatchAction>(*nameFrom, *nameTo, *crc);
}

std::wstring ManifestPatchAction::describe() const
{
    return L"Patch " + nameTo_ + L" with " + nameFrom_;
}

// The old file is removed before the patched one takes its name: an attempt
// stopped between the two leaves only the patched file, in the working
// directory. A later attempt installs it instead of failing for good.
bool ManifestPatchAction::finishInterruptedReplacement(const fs::path& target, const fs::path& temporary)
{
    boost::system::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(temporary, error)) || fs::file_size(temporary, error) == 0
        || CheckSumToolkit::computeFileCrc(temporary) != crc_)
        return false;
    LOG_WARN(L">> file %s missing, the patched file of the last attempt is installed", target.wstring());
    if (!FilesystemUtility::renameFile(temporary, target, true)) {
        LOG_ERROR(L">> impossible de renommer le fichier %s -> %s", temporary.wstring(), target.wstring());
        throw ManifestActionFileLockedException(target.wstring());
    }
    return true;
}

int ManifestPatchAction::execute(const InstallationContext& context)
{
    listener_ = context.actionListener;
    // Every name is checked before anything is read or removed.
    const fs::path delta = context.workingPath(nameFrom_);
    const fs::path target = context.installedPath(nameTo_);
    const fs::path temporary = context.workingPath(kTempFileName);

    if (!FilesystemUtility::exists(target)) {
        if (finishInterruptedReplacement(target, temporary))
            return 0;
        LOG_ERROR(L">> file %s missing", target.wstring());
        throw ManifestActionMissingFileException(target.wstring());
    }

    boost::this_thread::interruption_point();
    crcScale_ = 0.3f;
    crcOffset_ = 0.0f;
    const uint32_t crcBefore = checkedCrc(target);
    if (crcBefore == crc_) {
        LOG_WARN(L">> file %s already patched (the last time)", target.wstring());
        return 0;
    }
    if (listener_ != nullptr) {
        crcOffset_ = 0.3f * weight();
        reportProgress(0.3f * weight());
    }

    boost::this_thread::interruption_point();
    if (!FilesystemUtility::exists(delta)) {
        LOG_ERROR(L">> patching file, diff %s is missing", delta.wstring());
        throw ManifestActionManifestCorruptedException();
    }
    // A leftover that another process holds goes aside first.
    if (isPresent(temporary) && !removeTemporary(temporary))
        LOG_ERROR(L">> impossible de supprimer le fichier temporaire.Trying, anyway.");

    targetSize_ = FilesystemUtility::fileSize(target);
    decode(target, delta, temporary);

    boost::this_thread::interruption_point();
    if (listener_ != nullptr) {
        crcOffset_ = 0.7f * weight();
        reportProgress(0.7f * weight());
        crcScale_ = 0.3f;
    }
    verifyResult(target, temporary, crcBefore);
    replaceTarget(target, temporary);
    return 0;
}

void ManifestPatchAction::onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes)
{
    if (totalBytes == 0)
        return;
    const double ratio = static_cast<double>(bytesDone) / static_cast<double>(totalBytes);
    reportProgress(crcOffset_ + weight() * crcScale_ * static_cast<float>(ratio));
}

uint32_t ManifestPatchAction::checkedCrc(const fs::path& file)
{
    return CheckSumToolkit::computeFileCrc(file, listener_ != nullptr ? this : nullptr);
}

void ManifestPatchAction::reportProgress(float doneInAction)
{
    if (listener_ != nullptr)
        listener_->onActionProgress(doneInAction, weight());
}

void ManifestPatchAction::decode(const fs::path& target, const fs::path& delta, const fs::path& temporary)
{
    // Small files decode in one go: reports would only add noise.
    const bool withProgress = listener_ != nullptr && targetSize_ > kProgressThreshold;
    int result = 0;
    try {
        result = VcdiffDecoder::decode(utf8Of(target), utf8Of(delta), utf8Of(temporary),
                                       withProgress ? &ManifestPatchAction::onXdeltaCallback : nullptr, this);
    } catch (...) {
        LOG_ERROR(L">> probleme durant l'application du diff sur %s", target.wstring());
        throw ManifestActionRuntimeException(kDecodeFailure);
    }
    boost::this_thread::interruption_point();
    if (result != 0) {
        LOG_ERROR(L">> probleme detecte l'application du diff sur %s (retour : %i)", target.wstring(), result);
        throw ManifestActionRuntimeException(kDecodeFailure);
    }
}

void ManifestPatchAction::verifyResult(const fs::path& target, const fs::path& temporary, uint32_t crcBefore)
{
    if (!checkCrc(temporary, crc_, listener_ != nullptr ? this : nullptr)) {
        LOG_ERROR(L">> bad check CRC apres tentative d'application du patch sur %s - CRC d'origine %lx",
                  target.wstring(), static_cast<unsigned long>(crcBefore));
        throw ManifestActionBadCRCException(target.wstring(), crc_, crcBefore);
    }
    // Only an expected CRC of 0 lets an empty result through the check above.
    if (FilesystemUtility::fileSize(temporary) == 0) {
        LOG_ERROR(L">> previous file %s is not the attempt one - CRC source %lx", target.wstring(),
                  static_cast<unsigned long>(crcBefore));
        throw ManifestActionBadCRCException(target.wstring(), crc_, crcBefore);
    }
}

void ManifestPatchAction::replaceTarget(const fs::path& target, const fs::path& temporary)
{
    boost::this_thread::interruption_point();
    keepPermissions(target, temporary);
    if (FilesystemUtility::exists(target) && !FilesystemUtility::forceRemove(target)) {
        LOG_ERROR(L">> impossible d'acceder au fichier %ls, il est protege ou lu par un autre process",
                  target.wstring());
        throw ManifestActionFileLockedException(target.wstring());
    }
    if (!FilesystemUtility::renameFile(temporary, target, true)) {
        LOG_ERROR(L">> impossible de renommer le fichier %s -> %s", temporary.wstring(), target.wstring());
        LOG_DEBUG(L">> CRITIQUE, on n'a plus l'original et on l'a pas reussi le remplacement");
        throw ManifestActionFileLockedException(target.wstring());
    }
    boost::this_thread::interruption_point();
    // The copy fallback leaves the decoded file behind.
    if (FilesystemUtility::exists(temporary))
        FilesystemUtility::forceRemove(temporary);
    boost::this_thread::interruption_point();
}

void ManifestPatchAction::onXdeltaCallback(uint64_t bytesWritten, void* context)
{
    static_cast<ManifestPatchAction*>(context)->onDecodingProgress(bytesWritten);
}

void ManifestPatchAction::onDecodingProgress(uint64_t bytesWritten)
{
    if (targetSize_ == 0)
        return;
    try {
        boost::this_thread::interruption_point();
        // Above 0.7 when the new file is larger than the old one.
        const double ratio = static_cast<double>(bytesWritten) / static_cast<double>(targetSize_);
        reportProgress(weight() * (0.3f + 0.4f * static_cast<float>(ratio)));
    } catch (const boost::thread_interrupted&) {
        LOG_ERROR(L"Une interruption de thread dans onXdeltaCallback");
        throw;
    }
}

} // namespace Vantor
