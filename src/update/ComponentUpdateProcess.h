#pragma once

#include "core/WorkerThread.h"
#include "events/ListenerList.h"
#include "net/Downloader.h"
#include "patch/InstallerPort.h"
#include "patch/ManifestInstallationListener.h"
#include "system/ArchiveManager.h"
#include "update/ArchiveFetcher.h"
#include "update/ComponentProgress.h"
#include "update/UpdateEventListener.h"
#include "update/watchdog/WatchDogListener.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Vantor {

class AbstractUpdateError;
class Component;
class ComponentPatchDefinition;
class ComponentRegistry;
struct PatchArchive;

// Installs a component's queued patches, one after the other, on a thread of
// its own: every archive of a patch is fetched into the temporary directory
// (ArchiveFetcher: resuming a partial file, checking its CRC-32), extracted,
// and its install manifest run; then the component and the update manager
// hear that the patch is applied. Start, progress, errors and the end reach
// the update listeners, on this thread and under the listeners' mutex.
//
// The progress getters may be read from any thread while the run updates
// the figures; a reader may see values one notification old.
class ComponentUpdateProcess : public ArchiveFetcher::Listener,
                               public ArchiveUncompressionListener,
                               public ManifestInstallationListener,
                               public WatchDogListener,
                               public InstallerPort {
public:
    // Hands an error to the process's listeners.
    using ErrorReporter = std::function<void(std::shared_ptr<AbstractUpdateError>)>;
    // The update manager's onComponentUpdateEvent, bound to the component.
    using Callback = std::function<void(ComponentUpdateEvent, const ErrorReporter&)>;

    explicit ComponentUpdateProcess(Component* component);
    ~ComponentUpdateProcess() override;
    ComponentUpdateProcess(const ComponentUpdateProcess&) = delete;
    ComponentUpdateProcess& operator=(const ComponentUpdateProcess&) = delete;

    // registry records the components the archives bring; null: such an
    // archive fails to install. The archives come through downloaders from
    // the factory; null: the program's own.
    void start(Callback callback, ComponentRegistry* registry = nullptr,
               std::shared_ptr<const DownloaderFactory> downloaders = nullptr);
    // True from start until the run has ended and cleaned up.
    bool isRunning() const;
    void interrupt();
    bool timedJoin(int milliseconds);

    void addListener(UpdateEventListener* listener);
    void removeListener(UpdateEventListener* listener);

    ComponentUpdateStep step() const { return progress_.step(); }
    float stepProgress() const { return progress_.stepProgress(); }
    float patchProgress() const { return progress_.patchProgress(); }
    float currentProcessProgression() const { return progress_.currentProcessProgression(); }
    uint32_t patchCount() const { return progress_.patchCount(); }
    uint32_t patchesInstalled() const { return progress_.patchesInstalled(); }
    uint64_t archiveBytes() const { return progress_.archiveBytes(); }
    uint64_t runBytes() const { return progress_.runBytes(); }
    uint64_t runDownloadSize() const { return progress_.runDownloadSize(); }
    float currentSpeed() const { return progress_.currentSpeed(); }
    float averageSpeed() const { return progress_.averageSpeed(); }
    std::shared_ptr<ComponentPatchDefinition> currentPatch() const;

    void fetchAttemptStarted() override;
    void archiveBytesChanged(uint64_t bytes) override;
    void fetchProgressed(float fraction, const std::optional<ArchiveFetcher::TransferSpeed>& speed) override;
    void fetchFailed(std::shared_ptr<AbstractUpdateError> error) override;
    void onUncompressionProgress(int entryIndex, int entryCount, int bytesWritten) override;
    void onInstallationProgress(float doneWeight, float totalWeight) override;
    void onBlocked(int32_t seconds) override;
    void onUnblocked() override;

    // The installer's port, on the process's thread: a registration goes to
    // the registry given to start, a restart request to the listeners.
    bool registerComponent(const std::wstring& name, const Version& version) override;
    void requestSystemRestart() override;

private:
    void run(Callback callback);
    ComponentUpdateResult applyPatches(const Callback& callback);
    ComponentUpdateResult applyPatch(const std::shared_ptr<ComponentPatchDefinition>& patch, const Callback& callback);
    ComponentUpdateResult installPatchArchive(const PatchArchive& archive, bool& resetNeeded);
    ComponentUpdateResult installArchive(const boost::filesystem::path& extractDir);
    ComponentUpdateResult installManifest(const boost::filesystem::path& extractDir);

    void reportError(std::shared_ptr<AbstractUpdateError> error);
    void notifyProgress();
    template <typename Notification> void notifyListeners(Notification notification);

    Component* component_;
    // Set by start, before the thread that reads them.
    ComponentRegistry* registry_ = nullptr;
    std::shared_ptr<const DownloaderFactory> downloaders_;
    ListenerList<UpdateEventListener> listeners_;
    WorkerThread thread_;
    // Keeps one start's sequence (collect the last run, set up, start) whole.
    std::mutex startMutex_;
    // Set by start, cleared when the run has cleaned up: the thread object
    // itself stays joinable until the next start or a timedJoin collects it.
    std::atomic<bool> running_{false};

    ComponentProgress progress_;
    // Of the archive being extracted, for the extraction's fraction.
    uint32_t archiveUncompressedSize_ = 0;

    mutable std::mutex currentPatchMutex_;
    std::shared_ptr<ComponentPatchDefinition> currentPatch_;
};

} // namespace Vantor
