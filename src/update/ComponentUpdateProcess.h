#pragma once

#include "CheckSumToolkit.h"
#include "events/ListenerList.h"
#include "net/NetDownloader.h"
#include "patch/InstallerPort.h"
#include "patch/ManifestInstallationListener.h"
#include "system/ArchiveManager.h"
#include "update/UpdateEventListener.h"
#include "update/watchdog/WatchDogListener.h"

#include <boost/filesystem/path.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vantor {

class AbstractUpdateError;
class Component;
class ComponentPatchDefinition;
class ComponentRegistry;
struct PatchArchive;

enum ComponentUpdateStep : int32_t {
    STEP_BEGIN = 0,
    STEP_DOWNLOAD = 1,
    STEP_DECOMPRESSION = 2,
    STEP_INSTALLATION = 3,
    STEP_PATCH_INSTALLED = 4,
    STEP_END = 5,
};

// Installs a component's queued patches, one after the other, on a thread of
// its own: every archive of a patch is downloaded into the temporary
// directory (resuming a partial file, checking its CRC-32), extracted, and
// its install manifest run; then the component and the update manager hear
// that the patch is applied. Start, progress, errors and the end reach the
// update listeners, on this thread and under the listeners' mutex.
//
// The progress getters may be read from any thread while the run updates
// the figures; a reader may see values one notification old.
class ComponentUpdateProcess : public NetDownloaderListener,
                               public CheckSumListener,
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
    // archive fails to install.
    void start(Callback callback, ComponentRegistry* registry = nullptr);
    // True from start until the run has ended and cleaned up.
    bool isRunning() const;
    void interrupt();
    bool timedJoin(int milliseconds);

    void addListener(UpdateEventListener* listener);
    void removeListener(UpdateEventListener* listener);

    ComponentUpdateStep step() const { return step_.load(); }
    float stepProgress() const { return stepProgress_.load(); }
    float patchProgress() const { return patchProgress_.load(); }
    float currentProcessProgression() const { return currentProcessProgression_.load(); }
    uint32_t patchCount() const { return patchCount_.load(); }
    uint32_t patchesInstalled() const { return patchesInstalled_.load(); }
    uint64_t archiveBytes() const { return archiveBytes_.load(); }
    uint64_t runBytes() const { return runBytes_.load(); }
    uint64_t runDownloadSize() const { return runDownloadSize_.load(); }
    float currentSpeed() const { return currentSpeed_.load(); }
    float averageSpeed() const { return averageSpeed_.load(); }
    std::shared_ptr<ComponentPatchDefinition> currentPatch() const;

    void onDownloadProgress(uint64_t downloaded, uint64_t sinceLastBytes, uint64_t total,
                            std::chrono::microseconds sinceLastTime, std::chrono::microseconds sinceStart) override;
    void onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes) override;
    void onUncompressionProgress(int entryIndex, int entryCount, int bytesWritten) override;
    void onInstallationProgress(float doneWeight, float totalWeight) override;
    void onBlocked(int32_t seconds) override;
    void onUnblocked() override;

    // The installer's port, on the process's thread: a registration goes to
    // the registry given to start, a restart request to the listeners.
    bool registerComponent(const std::wstring& name, const Version& version) override;
    void requestSystemRestart() override;

    // Where an archive fetched from a location lands, and its CRC side file.
    static boost::filesystem::path localArchivePath(const std::wstring& url);
    static boost::filesystem::path crcSideFilePath(const boost::filesystem::path& archive);

private:
    void run(Callback callback);
    ComponentUpdateResult applyPatches(const Callback& callback);
    ComponentUpdateResult applyPatch(const std::shared_ptr<ComponentPatchDefinition>& patch, const Callback& callback);
    ComponentUpdateResult installPatchArchive(const PatchArchive& archive, bool& resetNeeded);
    // Tries the archive's locations in order; only when every one failed is
    // an error reported, the last location's.
    bool fetchArchive(const PatchArchive& archive, boost::filesystem::path& localFile);
    // One attempt at one location. A failure is handed back in failure, not
    // reported: another location may still serve the archive.
    bool downloadArchive(const PatchArchive& archive, const std::wstring& url, boost::filesystem::path& localFile,
                         bool& retry, std::shared_ptr<AbstractUpdateError>& failure);
    std::shared_ptr<AbstractUpdateError> downloadFailed(const DownloadResult& result, const std::wstring& url,
                                                        const boost::filesystem::path& file);
    uint64_t prepareLocalFile(const PatchArchive& archive, const boost::filesystem::path& file,
                              bool& resumed);
    ComponentUpdateResult installArchive(const boost::filesystem::path& extractDir);
    ComponentUpdateResult installManifest(const boost::filesystem::path& extractDir);

    void reportError(std::shared_ptr<AbstractUpdateError> error);
    void setStep(ComponentUpdateStep step);
    void setStepProgress(float value);
    void notifyProgress();
    void recomputeProgress();
    template <typename Notification> void notifyListeners(Notification notification);

    Component* component_;
    // Set by start, before the thread that reads it.
    ComponentRegistry* registry_ = nullptr;
    ListenerList<UpdateEventListener> listeners_;
    boost::thread thread_;
    std::mutex threadMutex_;
    // Set by start, cleared when the run has cleaned up: the thread object
    // itself stays joinable until the next start or a timedJoin collects it.
    std::atomic<bool> running_{false};

    std::atomic<ComponentUpdateStep> step_{STEP_BEGIN};
    std::atomic<float> stepProgress_{0.0f};
    std::atomic<float> patchProgress_{0.0f};
    std::atomic<float> currentProcessProgression_{0.0f};
    bool changed_ = true;
    float lastNotifiedStepProgress_ = 0.0f;

    std::atomic<uint32_t> patchCount_{0};
    std::atomic<uint32_t> patchesInstalled_{0};
    uint32_t archiveCount_ = 0;
    uint32_t archiveWeight_ = 0;
    uint32_t patchWeight_ = 0;
    uint32_t archivesInstalled_ = 0;
    uint32_t weightInstalledInPatch_ = 0;
    uint32_t runWeight_ = 0;
    uint32_t weightInstalledInRun_ = 0;

    uint64_t patchDownloadSize_ = 0;
    uint64_t resumeOffset_ = 0;
    std::atomic<uint64_t> archiveBytes_{0};
    uint64_t runBytesBefore_ = 0;
    std::atomic<uint64_t> runBytes_{0};
    std::atomic<uint64_t> runDownloadSize_{0};

    float stepScale_ = 1.0f;
    float stepOffset_ = 0.0f;
    uint32_t archiveUncompressedSize_ = 0;
    std::atomic<float> currentSpeed_{0.0f};
    std::atomic<float> averageSpeed_{0.0f};

    mutable std::mutex currentPatchMutex_;
    std::shared_ptr<ComponentPatchDefinition> currentPatch_;
};

} // namespace Vantor
