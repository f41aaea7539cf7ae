#include "update/ComponentUpdateProcess.h"

#include "core/AbstractUpdateError.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "patch/Manifest.h"
#include "patch/ManifestActionException.h"
#include "system/FilesystemUtility.h"
#include "system/OwnFile.h"
#include "update/Component.h"
#include "update/ComponentRegistry.h"
#include "update/PatchDefinition.h"
#include "update/watchdog/WatchDog.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

// The last path element of a location, without query or fragment; empty
// when that element could not be a plain file name in the temporary
// directory (the locations come from the server's definitions).
std::wstring lastPathElement(const std::wstring& url)
{
    std::wstring path = url.substr(0, url.find_first_of(L"?#"));
    std::wstring name = path.substr(path.find_last_of(L'/') + 1);
    if (name.empty() || name == L"." || name == L".." || name.find(L'\\') != std::wstring::npos)
        return {};
    return name;
}

// 0 when the file is missing or does not start with hexadecimal digits. A
// link at the name is no side file of ours: it vouches for nothing.
uint32_t readCrcSideFile(const fs::path& path)
{
    if (FilesystemUtility::isSymbolicLink(path))
        return 0;
    fs::ifstream stream(path);
    char text[9] = {};
    stream.read(text, 8);
    if (stream.gcount() == 0)
        return 0;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
}

void writeCrcSideFile(const fs::path& path, uint32_t crc)
{
    OwnFile file(path);
    file.stream() << CheckSumToolkit::crcToString(crc, -1);
    if (!file.close())
        LOG_ERROR(L"Unable to write %s", path.wstring());
}

const wchar_t* stepText(ComponentUpdateStep step)
{
    switch (step) {
    case STEP_BEGIN: return L"Etape : debut (composant)";
    case STEP_DOWNLOAD: return L"Etape : Download";
    case STEP_DECOMPRESSION: return L"Etape : Decompression";
    case STEP_INSTALLATION: return L"Etape : installation";
    case STEP_PATCH_INSTALLED: return L"Etape : Patch installe, en attente";
    case STEP_END: return L"Etape : fin (composant)";
    }
    return L"";
}

} // namespace

ComponentUpdateProcess::ComponentUpdateProcess(Component* component)
    : component_(component)
{
}

ComponentUpdateProcess::~ComponentUpdateProcess()
{
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (!thread_.joinable())
        return;
    thread_.interrupt();
    if (!thread_.try_join_for(boost::chrono::milliseconds(2000))) {
        LOG_ERROR(L"Update process for component '%s' still running while it is destroyed", component_->name());
        thread_.detach();
    }
}

fs::path ComponentUpdateProcess::localArchivePath(const std::wstring& url)
{
    const std::wstring name = lastPathElement(url);
    if (name.empty())
        return {};
    return fs::path(VantorConfiguration::getInstance()->getProperty(L"VANTOR_TEMP_DIR")) / name;
}

fs::path ComponentUpdateProcess::crcSideFilePath(const fs::path& archive)
{
    return fs::path(archive.wstring() + L".crc");
}

// ---------------------------------------------------------------- thread

void ComponentUpdateProcess::start(Callback callback, ComponentRegistry* registry)
{
    LOG_DEBUG(L"Starting update process for component %s", component_->name());
    std::lock_guard<std::mutex> lock(threadMutex_);
    // A finished run leaves its thread to be collected here.
    if (thread_.joinable())
        thread_.join();
    registry_ = registry;
    running_ = true;
    thread_ = boost::thread([this, callback = std::move(callback)] { run(callback); });
}

bool ComponentUpdateProcess::isRunning() const
{
    return running_.load();
}

void ComponentUpdateProcess::interrupt()
{
    std::lock_guard<std::mutex> lock(threadMutex_);
    thread_.interrupt();
}

bool ComponentUpdateProcess::timedJoin(int milliseconds)
{
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (!thread_.joinable())
        return true;
    return thread_.try_join_for(boost::chrono::milliseconds(milliseconds));
}

void ComponentUpdateProcess::run(Callback callback)
{
    auto watchDog = std::make_unique<WatchDog>(this);
    addListener(watchDog.get());
    watchDog->start();
    try {
        notifyListeners([this](UpdateEventListener& listener) { listener.componentUpdateStarted(component_); });
        const ComponentUpdateResult result = applyPatches(callback);
        notifyListeners(
            [this, result](UpdateEventListener& listener) { listener.componentUpdateFinished(component_, result); });
    } catch (const boost::thread_interrupted&) {
        LOG_INFO(L"ComponentUpdateProcess interrupted by user for component %s !!!!", component_->name());
    } catch (const std::exception& error) {
        LOG_ERROR(L"std::exception in ComponentUpdateProcess : %s", utf8ToWide(error.what()));
    } catch (const boost::exception& error) {
        LOG_ERROR(L"boost::exception in CmponentUpdateProcess : %s",
                  utf8ToWide(boost::diagnostic_information(error)));
    } catch (...) {
        LOG_ERROR(L"Unknown exception in ComponentUpdateProcess...");
    }
    // A stop requested now must not cut the clean-up short.
    boost::this_thread::disable_interruption noInterruption;
    watchDog->stop();
    removeListener(watchDog.get());
    {
        std::lock_guard<std::mutex> lock(currentPatchMutex_);
        currentPatch_.reset();
    }
    step_ = STEP_END;
    watchDog.reset();
    running_ = false;
}

// ---------------------------------------------------------------- listeners

void ComponentUpdateProcess::addListener(UpdateEventListener* listener)
{
    listeners_.add(listener);
}

void ComponentUpdateProcess::removeListener(UpdateEventListener* listener)
{
    listeners_.remove(listener);
}

template <typename Notification> void ComponentUpdateProcess::notifyListeners(Notification notification)
{
    listeners_.notify(notification);
}

bool ComponentUpdateProcess::registerComponent(const std::wstring& name, const Version& version)
{
    if (registry_ == nullptr) {
        LOG_ERROR(L"Component %s cannot be registered : nobody records components", name);
        return false;
    }
    return registry_->registerInstalledComponent(name, version);
}

void ComponentUpdateProcess::requestSystemRestart()
{
    notifyListeners([this](UpdateEventListener& listener) { listener.systemRestartRequested(component_); });
}

void ComponentUpdateProcess::reportError(std::shared_ptr<AbstractUpdateError> error)
{
    notifyListeners([this, &error](UpdateEventListener& listener) { listener.componentUpdateFailed(component_, error); });
}

std::shared_ptr<ComponentPatchDefinition> ComponentUpdateProcess::currentPatch() const
{
    std::lock_guard<std::mutex> lock(currentPatchMutex_);
    return currentPatch_;
}

// ---------------------------------------------------------------- patches

ComponentUpdateResult ComponentUpdateProcess::applyPatches(const Callback& callback)
{
    setStep(STEP_BEGIN);
    patchesInstalled_ = 0;
    weightInstalledInRun_ = 0;
    runBytes_ = 0;
    runBytesBefore_ = 0;
    runWeight_ = static_cast<uint32_t>(component_->totalInstallWeight());
    patchCount_ = static_cast<uint32_t>(component_->queue().size());
    runDownloadSize_ = component_->totalDownloadSize();
    notifyProgress();

    while (!component_->queue().empty()) {
        const ComponentUpdateResult status = applyPatch(component_->queue().front(), callback);
        if (status != COMPONENT_UPDATED)
            return status;
    }
    LOG_INFO(L"All patches applied");
    setStep(STEP_END);
    notifyProgress();
    return COMPONENT_UPDATED;
}

ComponentUpdateResult ComponentUpdateProcess::applyPatch(const std::shared_ptr<ComponentPatchDefinition>& patch,
                                       const Callback& callback)
{
    LOG_INFO(L"Component '%s' : Applying patch from %s to %s", component_->name(), patch->fromVersion().toString(),
             patch->toVersion().toString());
    {
        std::lock_guard<std::mutex> lock(currentPatchMutex_);
        currentPatch_ = patch;
    }
    patchDownloadSize_ = patch->downloadSize();
    archiveBytes_ = 0;
    archiveCount_ = static_cast<uint32_t>(patch->archives().size());
    patchWeight_ = static_cast<uint32_t>(patch->installWeight());
    archiveWeight_ = 0;
    archivesInstalled_ = 0;
    weightInstalledInPatch_ = 0;
    bool resetNeeded = false;

    for (const PatchArchive& archive : patch->archives()) {
        const ComponentUpdateResult status = installPatchArchive(archive, resetNeeded);
        if (status != COMPONENT_UPDATED)
            return status;
    }

    if (!component_->patchApplied(patch)) {
        LOG_ERROR(L"Error while notifying patch applied. Patch aborted.");
        reportError(std::make_shared<UpdaterRuntimeUpdateError>());
        return COMPONENT_UPDATE_FAILED;
    }
    setStep(STEP_PATCH_INSTALLED);
    if (callback)
        callback(PATCH_APPLIED, [this](std::shared_ptr<AbstractUpdateError> error) { reportError(std::move(error)); });
    // Counted before the report, which shows the patches installed so far:
    // counted after it, an installed patch would show as none.
    patchesInstalled_ += 1;
    changed_ = true;
    weightInstalledInRun_ += static_cast<uint32_t>(patch->installWeight());
    runBytesBefore_ += archiveBytes_;
    notifyProgress();
    return resetNeeded ? COMPONENT_RESET_NEEDED : COMPONENT_UPDATED;
}

ComponentUpdateResult ComponentUpdateProcess::installPatchArchive(const PatchArchive& archive, bool& resetNeeded)
{
    archiveWeight_ = archive.uncompressedSize / 10;
    setStep(STEP_DOWNLOAD);
    notifyProgress();

    fs::path localFile;
    if (!fetchArchive(archive, localFile)) {
        LOG_ERROR(L"Error : patch archive not writable or wrong CRC. Patch aborted.");
        return COMPONENT_UPDATE_FAILED;
    }
    if (!FilesystemUtility::exists(localFile)) {
        LOG_ERROR(L"Error : patch archive not present. Patch aborted.");
        reportError(std::make_shared<MissingFileUpdateError>(localFile.wstring()));
        return COMPONENT_UPDATE_FAILED;
    }

    setStep(STEP_DECOMPRESSION);
    notifyProgress();
    const fs::path extractDir = localFile.parent_path() / localFile.stem();
    LOG_INFO(L"Uncompressing to %s", extractDir.wstring());
    archiveUncompressedSize_ = archive.uncompressedSize;
    if (!FilesystemUtility::createOwnDirectory(extractDir)
        || !ArchiveManager::uncompress(localFile, extractDir, this, static_cast<int32_t>(archiveUncompressedSize_))) {
        LOG_ERROR(L"Error while uncompressing");
        reportError(std::make_shared<UnflattingUpdateError>(localFile.wstring(), extractDir.wstring()));
        return COMPONENT_UPDATE_FAILED;
    }
    LOG_INFO(L"Archive uncompressed");
    if (!FilesystemUtility::removeIfExists(localFile))
        LOG_ERROR(L"Impossible de supprimer l'archive %s", localFile.wstring());

    setStep(STEP_INSTALLATION);
    notifyProgress();
    const ComponentUpdateResult status = installArchive(extractDir);
    if (status == COMPONENT_UPDATED) {
        LOG_INFO(L"Archive installed");
    } else if (status == COMPONENT_RESET_NEEDED) {
        LOG_INFO(L"Archive installed but update reset needed");
        resetNeeded = true;
    } else {
        LOG_WARN(L"Archive error or aborted with status %i", static_cast<int>(status));
        return status;
    }
    archivesInstalled_ += 1;
    weightInstalledInPatch_ += archive.uncompressedSize / 10;
    return COMPONENT_UPDATED;
}

// ---------------------------------------------------------------- download

bool ComponentUpdateProcess::fetchArchive(const PatchArchive& archive, fs::path& localFile)
{
    // A front end told of a failure ends the update (the console answers
    // "cancel" at once), so a location that fails while others remain is
    // only logged: the player hears of the archive once, when none served it.
    std::shared_ptr<AbstractUpdateError> failure;
    for (auto location = archive.paths.begin(); location != archive.paths.end(); ++location) {
        // A second attempt on the same location only after a resumed file
        // turned out wrong and was deleted.
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool retry = false;
            if (downloadArchive(archive, *location, localFile, retry, failure))
                return true;
            if (!retry)
                break;
        }
        if (std::next(location) != archive.paths.end())
            LOG_WARN(L"Archive location %s failed, trying the next location %s", *location, *std::next(location));
    }
    if (!failure) {
        LOG_ERROR(L"No location to download the archive from");
        failure = std::make_shared<DownloadUpdateError>(DownloadResult{}, std::wstring(), std::wstring(), 0, false);
    }
    reportError(failure);
    return false;
}

uint64_t ComponentUpdateProcess::prepareLocalFile(const PatchArchive& archive, const fs::path& file, bool& resumed)
{
    const fs::path sideFile = crcSideFilePath(file);
    resumed = false;
    // What a link at the archive's name leads to is nothing downloaded here:
    // resuming would append to it.
    if (FilesystemUtility::isSymbolicLink(file))
        FilesystemUtility::removeIfExists(file);
    if (!FilesystemUtility::exists(file)) {
        writeCrcSideFile(sideFile, archive.crc);
        return 0;
    }
    const uint32_t sideCrc = readCrcSideFile(sideFile);
    if (sideCrc != 0 && sideCrc == archive.crc) {
        const uint64_t size = FilesystemUtility::fileSize(file);
        if (size <= archive.size) {
            if (size == archive.size)
                LOG_INFO(L"File %s already present", file.wstring());
            else
                LOG_INFO(L"Resuming file %s from position %llu", file.wstring(), static_cast<unsigned long long>(size));
            resumed = true;
            return size;
        }
        LOG_ERROR(L"Local file has a greater size than expected final size. Restarting download");
    } else {
        LOG_WARN(L"File %s present but incorrect crc Restarting download", file.wstring());
    }
    FilesystemUtility::removeIfExists(file);
    writeCrcSideFile(sideFile, archive.crc);
    return 0;
}

bool ComponentUpdateProcess::downloadArchive(const PatchArchive& archive, const std::wstring& url,
                                             fs::path& localFile, bool& retry,
                                             std::shared_ptr<AbstractUpdateError>& failure)
{
    setStepProgress(0.0f);
    retry = false;
    const fs::path file = localArchivePath(url);
    resumeOffset_ = 0;
    DownloadResult result;
    result.url = url;
    if (file.empty()) {
        LOG_ERROR(L"Archive location %s names no file : refused", url);
        failure = std::make_shared<DownloadUpdateError>(result, url, std::wstring(), 0, false);
        return false;
    }
    LOG_DEBUG(L"Tentative de download de %s vers %s", url, file.wstring());
    try {
        if (!FilesystemUtility::createOwnDirectory(file.parent_path())) {
            result.status = DL_UNABLE_TO_OPEN_OUTPUT_FILE;
            failure = downloadFailed(result, url, file);
            return false;
        }
        bool resumed = false;
        resumeOffset_ = prepareLocalFile(archive, file, resumed);

        const float size = static_cast<float>(archive.size);
        const float remaining = static_cast<float>(archive.size - resumeOffset_);
        const float downloadPart = (2.0f * remaining) / (size + 2.0f * remaining);
        const float checkPart = size / (size + 2.0f * remaining);

        if (archive.size != resumeOffset_) {
            stepScale_ = downloadPart;
            stepOffset_ = 0.0f;
            NetDownloader downloader(this);
            result = downloader.download(url, file.wstring(), resumeOffset_, archive.size);
            if (result.interrupted)
                throw boost::thread_interrupted();
            if (result.status != DL_OK) {
                failure = downloadFailed(result, url, file);
                return false;
            }
        }

        LOG_DEBUG(L"Checking crc for file %s. Expected : %08lX", file.wstring(), static_cast<unsigned long>(archive.crc));
        stepScale_ = checkPart;
        stepOffset_ = downloadPart;
        const uint32_t crc = CheckSumToolkit::computeFileCrc(file, this);
        if (crc == archive.crc) {
            LOG_DEBUG(L"Crc check Ok for %s", file.wstring());
            localFile = file;
            return true;
        }
        LOG_ERROR(L"Downloaded file has invalid Crc.");
        if (resumed) {
            LOG_WARN(L"File must be suppressed and download sequence done again.");
            FilesystemUtility::removeIfExists(file);
            retry = true;
        } else {
            // Reported when no other location serves the archive: without a
            // report the run would end with nobody told why, and the update
            // would wait for an answer that never comes.
            failure = std::make_shared<ActionBadCRCError>(file.wstring(), archive.crc, crc);
        }
        return false;
    } catch (const boost::thread_interrupted&) {
        LOG_INFO(L"Recuperation archive online interrompu");
        // The request was used up by the transfer; the run must still end,
        // and no other location is tried.
        reportError(downloadFailed(result, url, file));
        throw;
    } catch (const std::exception& exception) {
        LOG_DEBUG(L"Download of %s stopped : %s", url, utf8ToWide(exception.what()));
        failure = downloadFailed(result, url, file);
        return false;
    }
}

std::shared_ptr<AbstractUpdateError> ComponentUpdateProcess::downloadFailed(const DownloadResult& result,
                                                                            const std::wstring& url,
                                                                            const fs::path& file)
{
    LOG_ERROR(L"Recuperation archive online en echec");
    return std::make_shared<DownloadUpdateError>(result, url, file.wstring(), resumeOffset_, false);
}

// ---------------------------------------------------------------- installation

ComponentUpdateResult ComponentUpdateProcess::installArchive(const fs::path& extractDir)
{
    const fs::path manifestPath = extractDir / Manifest::kFileName;
    try {
        return installManifest(extractDir);
    } catch (const ManifestActionFileLockedException& exception) {
        LOG_ERROR(L"Exception [ActionFileLocked] catchee durant l'execution de l'action : file %s is locked",
                  exception.file);
        reportError(std::make_shared<FileLockUpdateError>(exception.file));
    } catch (const ManifestActionSymlinkCreationException& exception) {
        LOG_ERROR(L"Exception [SymlinkCreation] catchee durant l'execution de l'action : Unable to create symlink %s %s",
                  exception.linkPath, exception.targetPath);
        reportError(std::make_shared<SymlinkCreationUpdateError>(exception.linkPath, exception.targetPath));
    } catch (const ManifestActionBadCRCException& exception) {
        LOG_ERROR(L"Exception [ActionBadCRC] catchee durant l'execution de l'action : %s", exception.file);
        reportError(std::make_shared<ActionBadCRCError>(exception.file, exception.expectedCrc, exception.actualCrc));
    } catch (const ManifestActionManifestCorruptedException&) {
        LOG_ERROR(L"Exception [ActionManifestCorrupted] catchee durant l'execution de l'action");
        reportError(std::make_shared<InvalidPatchUpdateError>(manifestPath.wstring()));
    } catch (const ManifestActionMissingFileException& exception) {
        LOG_ERROR(L"Exception [ActionMissingFile] catchee durant l'execution de l'action : %s", exception.file);
        reportError(std::make_shared<MissingFileUpdateError>(exception.file));
    } catch (const ManifestActionRuntimeException&) {
        LOG_ERROR(L"Exception [ActionRuntime] catchee durant l'execution de l'action");
        reportError(std::make_shared<UpdaterRuntimeUpdateError>());
    } catch (const ManifestActionException& exception) {
        LOG_ERROR(L"Exception while executing manifest action : %s", exception.message());
        reportError(std::make_shared<UnflattingUpdateError>(extractDir.wstring(), extractDir.wstring()));
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (const boost::exception& exception) {
        LOG_ERROR(L"Boost Exception while executing manifest action : %s",
                  utf8ToWide(boost::diagnostic_information(exception)));
        reportError(std::make_shared<UpdaterRuntimeUpdateError>());
    } catch (const std::exception& exception) {
        LOG_ERROR(L"std::exception while executing manifest action : %s", utf8ToWide(exception.what()));
        reportError(std::make_shared<UpdaterRuntimeUpdateError>());
    }
    return COMPONENT_UPDATE_FAILED;
}

ComponentUpdateResult ComponentUpdateProcess::installManifest(const fs::path& extractDir)
{
    const fs::path manifestPath = extractDir / Manifest::kFileName;
    Manifest manifest;
    if (!manifest.load(manifestPath)) {
        LOG_ERROR(L"Unable to install archive : no valid manifest to use (looked for '%s')", manifestPath.wstring());
        reportError(std::make_shared<InvalidPatchUpdateError>(manifestPath.wstring()));
        return COMPONENT_UPDATE_FAILED;
    }
    const int status = manifest.install(extractDir.wstring(), this, this);
    if (status == Manifest::INSTALL_FAILED) {
        LOG_ERROR(L"Problem while treating manifest install instructions");
        reportError(std::make_shared<InvalidPatchUpdateError>(manifestPath.wstring()));
        return COMPONENT_UPDATE_FAILED;
    }
    return status == Manifest::INSTALL_RESTART_NEEDED ? COMPONENT_RESET_NEEDED : COMPONENT_UPDATED;
}

// ---------------------------------------------------------------- progress

void ComponentUpdateProcess::setStep(ComponentUpdateStep step)
{
    stepProgress_ = 0.0f;
    step_ = step;
    lastNotifiedStepProgress_ = -1.0f;
    changed_ = true;
    LOG_DEBUG(L"%s", std::wstring(stepText(step)));
}

void ComponentUpdateProcess::setStepProgress(float value)
{
    if (std::fabs(value - lastNotifiedStepProgress_) > 0.0025f) {
        changed_ = true;
        lastNotifiedStepProgress_ = value;
    }
    stepProgress_ = value;
}

void ComponentUpdateProcess::notifyProgress()
{
    if (changed_)
        recomputeProgress();
    notifyListeners([this](UpdateEventListener& listener) { listener.progressChanged(component_); });
}

void ComponentUpdateProcess::recomputeProgress()
{
    const uint32_t count = patchCount_;
    const uint32_t installed = patchesInstalled_;
    changed_ = false;
    if (count == 0) {
        patchProgress_ = 0.0f;
        currentProcessProgression_ = 0.0f;
        return;
    }
    if (installed > count) {
        LOG_ERROR(L"Le nombre de patch installe depasse le compteur %u/%u", installed, count);
        patchProgress_ = 1.0f;
        currentProcessProgression_ = 1.0f;
        return;
    }
    if (archiveCount_ == 0) {
        LOG_WARN(L"Aucune archive a installer pour ce patch");
        patchProgress_ = 0.0f;
        currentProcessProgression_ = 0.0f;
        return;
    }
    float stepPart = 0.0f;
    switch (step_.load()) {
    case STEP_BEGIN:
        patchProgress_ = 0.0f;
        currentProcessProgression_ = 0.0f;
        return;
    case STEP_DOWNLOAD:
        stepPart = stepProgress_ * 0.4f;
        break;
    case STEP_DECOMPRESSION:
        stepPart = stepProgress_ * 0.3f + 0.4f;
        break;
    case STEP_INSTALLATION:
        stepPart = stepProgress_ * (1.0f - 0.4f - 0.3f) + 0.7f;
        break;
    case STEP_PATCH_INSTALLED: {
        patchProgress_ = 1.0f;
        const float perPatch = 1.0f / static_cast<float>(count);
        const float progression = static_cast<float>(installed) * perPatch;
        currentProcessProgression_ = progression;
        if (progression > 1.0f)
            LOG_WARN(L"currentProcessProgression calculee par %f * %u", static_cast<double>(perPatch), installed);
        return;
    }
    case STEP_END:
        patchProgress_ = 1.0f;
        currentProcessProgression_ = 1.0f;
        return;
    default:
        LOG_ERROR(L"Etat de patch impossible");
        changed_ = true;
        return;
    }
    const float patchWeight = static_cast<float>(patchWeight_);
    const float runWeight = static_cast<float>(runWeight_);
    currentProcessProgression_ = ((static_cast<float>(archiveWeight_) / patchWeight) * stepPart
                                  + static_cast<float>(weightInstalledInPatch_) / patchWeight)
                                     * (patchWeight / runWeight)
                                 + static_cast<float>(weightInstalledInRun_) / runWeight;
}

void ComponentUpdateProcess::onDownloadProgress(uint64_t downloaded, uint64_t sinceLastBytes, uint64_t total,
                                                std::chrono::microseconds sinceLastTime,
                                                std::chrono::microseconds sinceStart)
{
    archiveBytes_ = resumeOffset_ + downloaded;
    runBytes_ = archiveBytes_ + runBytesBefore_;
    if (total == 0)
        return;
    // total is what this transfer announced, the rest of a resumed file: the
    // transfer's own fraction fills the download part of the step.
    setStepProgress(static_cast<float>(downloaded) / static_cast<float>(total) * stepScale_ + stepOffset_);
    const auto lastMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceLastTime).count();
    const auto startMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    currentSpeed_ = lastMilliseconds == 0 ? 0.0f
                                          : static_cast<float>(sinceLastBytes) * 1000.0f
                                                / static_cast<float>(lastMilliseconds);
    averageSpeed_ = startMilliseconds == 0 ? 0.0f
                                           : static_cast<float>(archiveBytes_.load()) * 1000.0f
                                                 / static_cast<float>(startMilliseconds);
    notifyProgress();
}

void ComponentUpdateProcess::onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes)
{
    if (totalBytes != 0)
        setStepProgress(stepOffset_ + stepScale_ * static_cast<float>(bytesDone) / static_cast<float>(totalBytes));
    notifyProgress();
}

void ComponentUpdateProcess::onUncompressionProgress(int, int, int bytesWritten)
{
    if (archiveUncompressedSize_ != 0)
        setStepProgress(static_cast<float>(bytesWritten) / static_cast<float>(archiveUncompressedSize_));
    notifyProgress();
}

void ComponentUpdateProcess::onInstallationProgress(float doneWeight, float totalWeight)
{
    if (totalWeight != 0.0f)
        setStepProgress(doneWeight / totalWeight);
    notifyProgress();
}

void ComponentUpdateProcess::onBlocked(int32_t seconds)
{
    notifyListeners([this, seconds](UpdateEventListener& listener) { listener.progressBlocked(component_, seconds); });
}

void ComponentUpdateProcess::onUnblocked()
{
    notifyListeners([this](UpdateEventListener& listener) { listener.progressUnblocked(component_); });
}

} // namespace Vantor
