/*
 * Applies a component's queued patches on a worker thread and reports to listeners. start launches
 * run, which puts applyPatches between the watch dog's start and the clean-up. From there control
 * goes down through patch and archive to the manifest install, and a status comes back up that
 * lets the next item go on or ends the run. The fetcher, the extractor and the manifest call back
 * into this object, which feeds their figures to progress_ and then notifies. An interruption is
 * not turned into a status: it unwinds as an exception to run.
 */
#include "update/ComponentUpdateProcess.h"

#include "core/AbstractUpdateError.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "net/NetDownloaderFactory.h"
#include "patch/Manifest.h"
#include "system/FilesystemUtility.h"
#include "update/Component.h"
#include "update/ComponentRegistry.h"
#include "update/InstallErrorTable.h"
#include "update/PatchDefinition.h"
#include "update/watchdog/WatchDog.h"

#include <boost/exception/diagnostic_information.hpp>

namespace Vantor {

namespace fs = boost::filesystem;

ComponentUpdateProcess::ComponentUpdateProcess(Component* component)
    : component_(component)
{
}

ComponentUpdateProcess::~ComponentUpdateProcess()
{
    if (!thread_.stop(std::chrono::milliseconds(2000)))
        LOG_ERROR(L"Update process for component '%s' still running while it is destroyed", component_->name());
}

// ---------------------------------------------------------------- thread

void ComponentUpdateProcess::start(Callback callback, ComponentRegistry* registry,
                                   std::shared_ptr<const DownloaderFactory> downloaders)
{
    LOG_DEBUG(L"Starting update process for component %s", component_->name());
    std::lock_guard<std::mutex> lock(startMutex_);
    // A finished run leaves its thread to be collected here.
    thread_.join();
    // Replaced only after the join above, because the earlier run reads both members without a
    // lock.
    registry_ = registry;
    downloaders_ = NetDownloaderFactory::orStandard(std::move(downloaders));
    // Raised before the thread exists: run clears it as its last act, so setting it afterwards
    // could overwrite the clearing of a very short run and leave it true for good.
    running_ = true;
    thread_.start([this, callback = std::move(callback)] { run(callback); });
}

bool ComponentUpdateProcess::isRunning() const
{
    return running_.load();
}

void ComponentUpdateProcess::interrupt()
{
    thread_.interrupt();
}

bool ComponentUpdateProcess::timedJoin(int milliseconds)
{
    return thread_.join(std::chrono::milliseconds(milliseconds));
}

void ComponentUpdateProcess::run(Callback callback)
{
    auto watchDog = std::make_unique<WatchDog>(this);
    // Added before the first notification, so the watch dog hears the start of the run like the
    // other listeners.
    addListener(watchDog.get());
    watchDog->start();
    try {
        notifyListeners([this](UpdateEventListener& listener) { listener.componentUpdateStarted(component_); });
        // A failed run returns a status here and is still announced as finished. One that ends by
        // an exception skips that notification and leaves only the log line of its handler.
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
    // The listener list holds a raw pointer, so the watch dog has to leave it before the reset
    // below destroys it.
    removeListener(watchDog.get());
    {
        std::lock_guard<std::mutex> lock(currentPatchMutex_);
        currentPatch_.reset();
    }
    progress_.markEnded();
    watchDog.reset();
    // Stays last, so that whoever sees isRunning() turn false also finds the current patch cleared
    // and the step at its end.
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
    // Returning false rather than dereferencing null lets the installer treat the missing registry
    // as a failed registration.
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
    // The copy shares ownership, so a caller can go on using the patch after the run has moved on
    // or cleared it.
    return currentPatch_;
}

// ---------------------------------------------------------------- patches

ComponentUpdateResult ComponentUpdateProcess::applyPatches(const Callback& callback)
{
    progress_.setStep(STEP_BEGIN);
    progress_.beginRun(static_cast<uint32_t>(component_->queue().size()),
                       static_cast<uint32_t>(component_->totalInstallWeight()), component_->totalDownloadSize());
    notifyProgress();

    // Nothing in this loop takes the front patch off the queue. It relies on the calls made by
    // applyPatch, patchApplied among them, to do so; a patch left in front would be applied again.
    while (!component_->queue().empty()) {
        const ComponentUpdateResult status = applyPatch(component_->queue().front(), callback);
        // COMPONENT_RESET_NEEDED stops the run as well as a failure does: if the first of three
        // patches asks for a reset, the other two are not started. STEP_END is then set by run,
        // not here.
        if (status != COMPONENT_UPDATED)
            return status;
    }
    LOG_INFO(L"All patches applied");
    progress_.setStep(STEP_END);
    notifyProgress();
    return COMPONENT_UPDATED;
}

ComponentUpdateResult ComponentUpdateProcess::applyPatch(const std::shared_ptr<ComponentPatchDefinition>& patch,
                                       const Callback& callback)
{
    LOG_INFO(L"Component '%s' : Applying patch from %s to %s", component_->name(), patch->fromVersion().toString(),
             patch->toVersion().toString());
    {
        // currentPatch() may be called from another thread, and a shared_ptr cannot be assigned
        // and copied at the same time without a lock.
        std::lock_guard<std::mutex> lock(currentPatchMutex_);
        currentPatch_ = patch;
    }
    progress_.beginPatch(static_cast<uint32_t>(patch->archives().size()),
                         static_cast<uint32_t>(patch->installWeight()));
    // Collects the wish of any archive, and is looked at only after the whole patch. If the second
    // of three archives needs a reset, the third is still installed and the patch still recorded
    // before COMPONENT_RESET_NEEDED is returned.
    bool resetNeeded = false;

    for (const PatchArchive& archive : patch->archives()) {
        const ComponentUpdateResult status = installPatchArchive(archive, resetNeeded);
        if (status != COMPONENT_UPDATED)
            return status;
    }

    // Reached only when each archive has been installed, so the component never hears from here of
    // a patch that stopped half-way.
    if (!component_->patchApplied(patch)) {
        LOG_ERROR(L"Error while notifying patch applied. Patch aborted.");
        reportError(std::make_shared<UpdaterRuntimeUpdateError>());
        return COMPONENT_UPDATE_FAILED;
    }
    progress_.setStep(STEP_PATCH_INSTALLED);
    // The callback returns nothing and so cannot fail the patch; the reporter it receives sends
    // its errors to the same listeners as the errors of the run.
    if (callback)
        callback(PATCH_APPLIED, [this](std::shared_ptr<AbstractUpdateError> error) { reportError(std::move(error)); });
    // Counted before the report, which shows the patches installed so far:
    // counted after it, an installed patch would show as none.
    progress_.patchInstalled(static_cast<uint32_t>(patch->installWeight()));
    notifyProgress();
    return resetNeeded ? COMPONENT_RESET_NEEDED : COMPONENT_UPDATED;
}

ComponentUpdateResult ComponentUpdateProcess::installPatchArchive(const PatchArchive& archive, bool& resetNeeded)
{
    // Integer division, so 12345 bytes weigh 1234. archiveInstalled below has to be given the same
    // expression, or the finished weight would not match the weight the steps were scaled by.
    progress_.beginArchive(archive.uncompressedSize / 10);
    progress_.setStep(STEP_DOWNLOAD);
    notifyProgress();

    const std::optional<fs::path> fetched = ArchiveFetcher(*downloaders_, *this).fetch(archive);
    // No reportError here, unlike the failures further down: the fetcher has fetchFailed to hand
    // its errors over.
    if (!fetched) {
        LOG_ERROR(L"Error : patch archive not writable or wrong CRC. Patch aborted.");
        return COMPONENT_UPDATE_FAILED;
    }
    const fs::path& localFile = *fetched;
    if (!FilesystemUtility::exists(localFile)) {
        LOG_ERROR(L"Error : patch archive not present. Patch aborted.");
        reportError(std::make_shared<MissingFileUpdateError>(localFile.wstring()));
        return COMPONENT_UPDATE_FAILED;
    }

    progress_.setStep(STEP_DECOMPRESSION);
    notifyProgress();
    // stem() drops only the last extension, so a file a/patch.1.zip is extracted to a/patch.1
    // beside it.
    const fs::path extractDir = localFile.parent_path() / localFile.stem();
    LOG_INFO(L"Uncompressing to %s", extractDir.wstring());
    // Set before the extraction starts, since onUncompressionProgress divides by it while
    // uncompress is running.
    archiveUncompressedSize_ = archive.uncompressedSize;
    // The extraction is tried only once the directory is ready; either failure gives the listeners
    // the same error, with both paths.
    if (!FilesystemUtility::createOwnDirectory(extractDir)
        || !ArchiveManager::uncompress(localFile, extractDir, this, static_cast<int32_t>(archiveUncompressedSize_))) {
        LOG_ERROR(L"Error while uncompressing");
        reportError(std::make_shared<UnflattingUpdateError>(localFile.wstring(), extractDir.wstring()));
        return COMPONENT_UPDATE_FAILED;
    }
    LOG_INFO(L"Archive uncompressed");
    // A failed removal is only logged, because the installation works from the extracted directory
    // and no longer needs the archive.
    if (!FilesystemUtility::removeIfExists(localFile))
        LOG_ERROR(L"Impossible de supprimer l'archive %s", localFile.wstring());

    progress_.setStep(STEP_INSTALLATION);
    notifyProgress();
    const ComponentUpdateResult status = installArchive(extractDir);
    if (status == COMPONENT_UPDATED) {
        LOG_INFO(L"Archive installed");
    } else if (status == COMPONENT_RESET_NEEDED) {
        LOG_INFO(L"Archive installed but update reset needed");
        // The reset is kept in the flag and the archive then counts as updated; returning the
        // status itself would make applyPatch leave the remaining archives out.
        resetNeeded = true;
    } else {
        LOG_WARN(L"Archive error or aborted with status %i", static_cast<int>(status));
        return status;
    }
    progress_.archiveInstalled(archive.uncompressedSize / 10);
    return COMPONENT_UPDATED;
}

// ---------------------------------------------------------------- installation

ComponentUpdateResult ComponentUpdateProcess::installArchive(const fs::path& extractDir)
{
    try {
        return installManifest(extractDir);
    } catch (...) {
        // The table rethrows an interruption, and anything it does not know.
        reportError(InstallErrorTable::errorFor(std::current_exception(), extractDir));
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
    // The process passes itself in both roles: as the listener for installation progress and as
    // the port for registrations and restart requests.
    const Manifest::InstallResult status = manifest.install(extractDir.wstring(), this, this);
    if (status == Manifest::INSTALL_FAILED) {
        LOG_ERROR(L"Problem while treating manifest install instructions");
        reportError(std::make_shared<InvalidPatchUpdateError>(manifestPath.wstring()));
        return COMPONENT_UPDATE_FAILED;
    }
    return status == Manifest::INSTALL_RESTART_NEEDED ? COMPONENT_RESET_NEEDED : COMPONENT_UPDATED;
}

// ---------------------------------------------------------------- progress

void ComponentUpdateProcess::notifyProgress()
{
    // Listeners receive only the component and read the figures through the getters, so the
    // progressions must be brought up to date before they are called.
    progress_.refresh();
    notifyListeners([this](UpdateEventListener& listener) { listener.progressChanged(component_); });
}

void ComponentUpdateProcess::fetchAttemptStarted()
{
    // Each attempt starts the step's fraction over, so a retry does not go on from where the
    // failed one stopped.
    progress_.setStepProgress(0.0f);
}

void ComponentUpdateProcess::archiveBytesChanged(uint64_t bytes)
{
    // Sends no notification of its own; the new byte count is seen with the next notifyProgress.
    progress_.setArchiveBytes(bytes);
}

void ComponentUpdateProcess::fetchProgressed(float fraction, const std::optional<ArchiveFetcher::TransferSpeed>& speed)
{
    progress_.setStepProgress(fraction);
    // Without a measured speed the last known figures stay, instead of dropping to zero.
    if (speed)
        progress_.setSpeeds(speed->current, speed->average);
    notifyProgress();
}

void ComponentUpdateProcess::fetchFailed(std::shared_ptr<AbstractUpdateError> error)
{
    reportError(std::move(error));
}

void ComponentUpdateProcess::onUncompressionProgress(int, int, int bytesWritten)
{
    // The guard avoids a division by zero for an archive of size 0, which still notifies. With
    // 5000 of 20000 bytes written the step is at 0.25, which recompute turns into 0.25 * 0.3 + 0.4
    // = 0.475 of the archive.
    if (archiveUncompressedSize_ != 0)
        progress_.setStepProgress(static_cast<float>(bytesWritten) / static_cast<float>(archiveUncompressedSize_));
    notifyProgress();
}

void ComponentUpdateProcess::onInstallationProgress(float doneWeight, float totalWeight)
{
    // With a total weight of zero there is no fraction to compute, so the step keeps its last
    // progress and the listeners are still called.
    if (totalWeight != 0.0f)
        progress_.setStepProgress(doneWeight / totalWeight);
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
