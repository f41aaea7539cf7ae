#pragma once

#include "core/Singleton.h"
#include "core/Version.h"
#include "core/WorkerThread.h"
#include "net/Downloader.h"
#include "update/Component.h"
#include "update/ComponentRegistry.h"
#include "update/ComponentUpdateProcess.h"
#include "update/UpdateAuthentication.h"
#include "update/UpdateEventListener.h"
#include "update/UpdateRequestResult.h"
#include "update/VantorUpdateProcess.h"
#include "update/PatchDefinitionsLoadingResult.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Vantor {

class ComponentPatchDefinitionList;
class PatchDefinition;

// The update engine's entry point: it owns the known components, plans the
// patches each needs by walking the server's per-version definitions files,
// decides whether the updater itself must be replaced, and keeps the
// components file in step. Planning runs on a thread of its own and checks
// for interruption at each version, component and patch.
class UpdateManager : public Singleton<UpdateManager>, public ComponentRegistry {
public:
    using Components = std::map<std::wstring, Component>;

    // Destroys the instance; the next getInstance() reloads the components.
    static void resetInstance() { deleteInstance(); }

    // Runs computePatches() on the planning thread and hands its result to
    // the callback there; an interrupted pass calls nothing back.
    void startLoadingPatchDefinitions(std::function<void(PatchDefinitionsLoadingResult)> callback);
    PatchDefinitionsLoadingResult computePatches();
    // Interrupts the planning thread and waits for it up to a second.
    void stopPlanning();
    // Planning, then every component's update process; true when every
    // running process ended in time.
    bool stop();
    bool stopAllUpdateProcesses();

    // Not started for an unknown component, or for too little disk space
    // (the listener then hears updateFailed with a DiskSpaceUpdateError).
    UpdateRequestResult updateComponent(const std::wstring& name, UpdateEventListener* listener);
    UpdateRequestResult updateFirstAvailableComponent(UpdateEventListener* listener);
    void removeListener(UpdateEventListener* listener);
    // Starts the updater's self-update, or only adds the listener when it
    // already runs. Either way the listener, when given, is kept once.
    UpdateRequestResult updateVantor(UpdateEventListener* listener);
    VantorUpdateProcess& vantorUpdateProcess() { return vantorUpdateProcess_; }
    bool anyUpdateRunning() const;
    // What a component's update process reports; saves the versions after
    // each applied patch.
    void onComponentUpdateEvent(const std::wstring& name, ComponentUpdateEvent event,
                                const ComponentUpdateProcess::ErrorReporter& reportError);

    bool activateComponent(const std::wstring& name);
    // A component an install manifest registered, active, at version.
    void addComponent(const std::wstring& name, const Version& version);
    bool setComponentVersion(const std::wstring& name, const Version& version);
    // A component an installed archive brings: added, or moved to the
    // version, then the components file saved. On the installing thread.
    bool registerInstalledComponent(const std::wstring& name, const Version& version) override;
    void setForcedMaxVersion(const Version& version);
    bool saveComponents();
    // Every active component back to the empty version, then the files no
    // keep-filter names are removed from the installation.
    void resetGameInstallation();

    const Components& components() const { return components_; }
    Component* component(const std::wstring& name);
    const Version& targetVersion() const { return targetVersion_; }
    const DownloadResult& lastDefinitionsDownload() const { return lastDefinitionsDownload_; }
    bool updaterUpdateNeeded() const { return updaterUpdateNeeded_; }
    const Version& updaterExpectedVersion() const { return updaterExpectedVersion_; }
    const std::wstring& updaterUrl() const { return updaterUrl_; }
    bool anyComponentNeedsUpdate() const { return countComponentsNeedingUpdate() > 0; }
    int countComponentsNeedingUpdate() const;
    int countActiveComponents() const;

    // Sums over the active components, refreshed when activations changed.
    uint64_t sizeAfterInstall();
    uint64_t requiredSize();
    int64_t usedSize();

    // A file of this name in the working directory keeps the updater as it is.
    static constexpr const wchar_t* kBypassFileName = L"updater-noop";

    // Where planning, the component updates and the self-update get their
    // downloaders from; the program's own unless a test scripts one. Set
    // while nothing runs.
    void setDownloaderFactory(std::shared_ptr<const DownloaderFactory> downloaders);
    const std::shared_ptr<const DownloaderFactory>& downloaderFactory() const { return downloaders_; }

private:
    friend class Singleton<UpdateManager>;
    UpdateManager();
    ~UpdateManager();

    // The steps of a planning pass (computePatches).
    enum class DefinitionsFetch { Fetched, ResetToEmpty, Failed };
    struct PassCounts {
        int stored = 0;
        int newComponents = 0;
    };
    // The definitions file of the lowest version; a version the server
    // lists as deprecated resets the installation, a bounded number of
    // times per pass.
    DefinitionsFetch fetchDefinitions(const Version& lowest, int& resets, std::wstring& text);
    // True when the definitions offer an updater this one must become first.
    bool takeOfferedUpdater(const PatchDefinition& definition);
    void chooseTargetVersion(const PatchDefinition& definition, const Version& lowest);
    // Every listed component known, with the patches it can take queued;
    // nothing when a list cannot be read.
    std::optional<PassCounts> registerListedComponents(const PatchDefinition& definition);
    int registerPatches(Component& component, const ComponentPatchDefinitionList& list);
    // The pass stored nothing more: the components must now meet at the target.
    PatchDefinitionsLoadingResult finishPlanning(int stored);

    void loadComponents();
    Version lowestPotentialVersion() const;
    // A text file from the update server. Where updates must be signed, its
    // signature is fetched too and a file that is not trusted is refused:
    // the result is then a failure and refusal_ says why.
    DownloadResult fetchServerText(const std::wstring& url, std::wstring& text);
    DownloadResult downloadPatchDefinitions(const Version& version, std::wstring& text);
    // Nothing when no address is configured; an empty text when none came.
    std::optional<std::wstring> fetchResetFilters();
    bool isVersionDeprecated(const Version& version);
    bool checkPotentialVersions() const;
    void computeSizes();

    std::shared_ptr<const DownloaderFactory> downloaders_;
    Components components_;
    Version targetVersion_;
    DownloadResult lastDefinitionsDownload_;
    std::optional<AuthenticityProblem> refusal_;
    bool updaterUpdateNeeded_ = false;
    std::wstring updaterUrl_;
    Version updaterExpectedVersion_;
    // Lives as long as the manager; stop() leaves it alone.
    VantorUpdateProcess vantorUpdateProcess_;
    bool forcedMaxEnabled_ = false;
    Version forcedMaxVersion_;
    WorkerThread planningThread_;
    uint64_t sizeAfterInstall_ = 0;
    uint64_t requiredSize_ = 0;
    int64_t usedSize_ = 0;
    bool sizesDirty_ = true;
};

} // namespace Vantor
