/*
 * Plans and runs the update of an installation made of named components. Planning loops on its own
 * thread: it fetches the definitions for the lowest version the components would reach, registers
 * the patches they list, and repeats until a round brings nothing new, then checks that the active
 * components meet the target version. Updating runs a process per component, started after a disk
 * space check, and saves the component list after each applied patch. These steps share the
 * component map, the target version and the last refusal, so planning has to finish before the
 * target and the sizes mean anything.
 */
#include "update/UpdateManager.h"

#include "core/AbstractUpdateError.h"
#include "core/AbstractUpdateErrorNotifier.h"
#include "core/Options.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/i18n.h"
#include "net/NetDownloaderFactory.h"
#include "system/FilesystemUtility.h"
#include "update/ComponentPatchDefinitionList.h"
#include "update/ComponentsConfigFileReaderWriter.h"
#include "update/GameResetHelper.h"
#include "update/PatchDefinition.h"
#include "update/UpdateAuthentication.h"
#include "update/UpdateServerLayout.h"
#include "update/parsers/PatchDefinitionParser.h"

#include <algorithm>
#include <list>
#include <vector>

namespace Vantor {

namespace {

constexpr int kMaximumResetsPerPass = 2; // resets beyond this end the pass with the failed download

// Splits at tabs, commas and newlines and drops empty pieces, so "2.0-2.3,,2.5" gives "2.0-2.3"
// and "2.5". Spaces stay part of a token.
std::vector<std::wstring> tokens(const std::wstring& text)
{
    std::vector<std::wstring> result;
    std::wstring token;
    for (wchar_t c : text) {
        if (c == L'\t' || c == L',' || c == L'\n') {
            if (!token.empty())
                result.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        result.push_back(token);
    return result;
}

} // namespace

UpdateManager::UpdateManager() : downloaders_(NetDownloaderFactory::standard())
{
    loadComponents();
}

UpdateManager::~UpdateManager()
{
    stop();
}

void UpdateManager::loadComponents()
{
    components_.clear();
    std::list<Component> loaded;
    ComponentsConfigFileReaderWriter::loadComponents(loaded);
    for (const Component& component : loaded)
        components_[component.name()] = component;
    LOG_DEBUG(L"%u component(s) known, %u present on drive", static_cast<unsigned>(components_.size()),
              static_cast<unsigned>(countActiveComponents()));
}

// The pointer stays valid while other components are added, because a std::map does not move its
// entries, but not across loadComponents, which clears the map.
Component* UpdateManager::component(const std::wstring& name)
{
    const auto found = components_.find(name);
    return found == components_.end() ? nullptr : &found->second;
}

int UpdateManager::countActiveComponents() const
{
    return static_cast<int>(std::count_if(components_.begin(), components_.end(),
                                          [](const auto& entry) { return entry.second.isActive(); }));
}

// Compares with the target version that planning chooses, so the count has meaning only after a
// planning pass. A component above the target counts too.
int UpdateManager::countComponentsNeedingUpdate() const
{
    return static_cast<int>(std::count_if(components_.begin(), components_.end(), [this](const auto& entry) {
        return entry.second.isActive() && entry.second.currentVersion() != targetVersion_;
    }));
}

// Looks at inactive components too, so one that is not in use can hold the minimum down. Without
// components the result is the empty version, which makes planning start from the definitions of a
// fresh installation.
Version UpdateManager::lowestPotentialVersion() const
{
    if (components_.empty())
        return Version();
    Version lowest = components_.begin()->second.potentialVersion();
    for (const auto& [name, component] : components_)
        if (component.potentialVersion() < lowest)
            lowest = component.potentialVersion();
    return lowest;
}

// Where updates are signed, the check runs on the raw bytes, before their conversion, because
// those are what the signature covers. text is written only once they are accepted, and refusal_
// tells a refused file from a failed download.
DownloadResult UpdateManager::fetchServerText(const std::wstring& url, std::wstring& text)
{
    if (!UpdateAuthentication::required())
        return downloaders_->create()->downloadToWideString(url, text, 0);
    refusal_.reset();
    std::string bytes;
    DownloadResult result = downloaders_->create()->downloadToString(url, bytes, 0);
    if (result.status != DL_OK)
        return result;
    std::string signatureText;
    const DownloadResult signatureDownload =
        downloaders_->create()->downloadToString(url + utf8ToWide(UpdateAuthentication::kSignatureSuffix), signatureText, 0);
    std::optional<std::string> signature;
    // Any failure to download the signature, not just a missing one, leaves it absent, and the
    // file is then refused as unsigned.
    if (signatureDownload.status == DL_OK)
        signature = signatureText;
    // The signed name has no query or fragment: "a/list.txt?x=1" gives "list.txt". Without a
    // slash, npos + 1 wraps to 0 and the whole text is the name.
    const std::wstring address = url.substr(0, url.find_first_of(L"?#"));
    const std::string fileName = wideToUtf8(address.substr(address.find_last_of(L'/') + 1));
    refusal_ = UpdateAuthentication().checkServerFile(fileName, bytes, signature);
    if (refusal_) {
        // The server answered, but with nothing this installation may use.
        result.status = DL_NETWORK_ERROR;
        return result;
    }
    text = utf8ToWide(bytes);
    return result;
}

DownloadResult UpdateManager::downloadPatchDefinitions(const Version& version, std::wstring& text)
{
    auto fetch = [this, &text](const std::wstring& url) {
        std::wstring body;
        const DownloadResult result = fetchServerText(url, body);
        if (result.status == DL_OK)
            text = body;
        return result;
    };
    // With this option on, the debug definitions are tried first. Any failure there, a refusal
    // included, falls back to the regular ones, whose fetch clears the earlier refusal.
    if (Options::getInstance()->getBool("Debug.fantomas", false)) {
        const DownloadResult debug = fetch(UpdateServerLayout::definitionsUrl(version, true));
        if (debug.status == DL_OK)
            return debug;
    }
    return fetch(UpdateServerLayout::definitionsUrl(version, false));
}

// A list that cannot be fetched, is refused or is empty marks nothing as deprecated, so a network
// problem does not lead to a reset. After a refusal, refusal_ stays set for computePatches to
// report.
bool UpdateManager::isVersionDeprecated(const Version& version)
{
    const std::wstring url = UpdateServerLayout::deprecatedVersionsUrl();
    if (url.empty())
        return false;
    std::wstring body;
    const DownloadResult result = fetchServerText(url, body);
    if (result.status != DL_OK || body.empty()) {
        LOG_DEBUG(L"Download failed");
        return false;
    }
    LOG_DEBUG(L"%s", body);
    for (const std::wstring& token : tokens(body)) {
        // Split at the first dash, with both ends included: "2.0-2.3" covers 2.0, 2.2 and 2.3.
        const size_t dash = token.find(L'-');
        if (dash != std::wstring::npos) {
            const std::wstring first = token.substr(0, dash);
            const std::wstring last = token.substr(dash + 1);
            LOG_DEBUG(L"Deprecated range : v1 : %s v2 : %s", first, last);
            if (Version(first) <= version && version <= Version(last))
                return true;
        } else {
            LOG_DEBUG(L"Deprecated version : %s", token);
            if (version == Version(token))
                return true;
        }
    }
    return false;
}

namespace {

// ArchiveHash has no result of its own and is reported as a bad signature.
PatchDefinitionsLoadingResult refusedLoading(AuthenticityProblem problem)
{
    switch (problem) {
    case AuthenticityProblem::Unsigned:
        return LOADING_NOT_SIGNED;
    case AuthenticityProblem::WrongFile:
        return LOADING_SIGNED_FOR_ANOTHER_FILE;
    case AuthenticityProblem::Rollback:
        return LOADING_OLDER_PUBLICATION;
    case AuthenticityProblem::Expired:
        return LOADING_EXPIRED_PUBLICATION;
    case AuthenticityProblem::BadSignature:
    case AuthenticityProblem::ArchiveHash:
        break;
    }
    return LOADING_BAD_SIGNATURE;
}

} // namespace

// Each round asks for the patches from the lowest version the components would reach. With
// everything at 1.0, a round that stores 1.0 -> 2.0 and so raises the lowest to 2.0 is followed by
// one reading the definitions for 2.0; if that stores nothing, planning finishes. The interruption
// points, here and in the helpers, let stopPlanning end the pass between steps.
PatchDefinitionsLoadingResult UpdateManager::computePatches()
{
    Version lastVersion;
    bool haveLast = false;
    int stored = 0;
    int resets = 0;
    for (;;) {
        boost::this_thread::interruption_point();
        const Version lowest = lowestPotentialVersion();
        LOG_INFO(L"Looking available patches for Components lowest version '%s'", lowest.toString());
        // A round that left the lowest version unchanged would ask for the same definitions again
        // without end. This also applies after a reset or a new component.
        if (haveLast && lowest == lastVersion) {
            LOG_ERROR(L"PBM : we're cycling on the same version : %s", lowest.toString());
            return LOADING_INCONSISTENT;
        }
        haveLast = true;
        lastVersion = lowest;

        std::wstring text;
        const DefinitionsFetch fetched = fetchDefinitions(lowest, resets, text);
        if (fetched == DefinitionsFetch::ResetToEmpty)
            continue;
        // Tested first because a refused file also arrives as a failed fetch, and the signature
        // problem is the more exact answer.
        if (fetched == DefinitionsFetch::Failed && refusal_)
            return refusedLoading(*refusal_);
        if (fetched == DefinitionsFetch::Failed)
            return lowest.isEmpty() && lastDefinitionsDownload_.httpCode == 404 ? LOADING_NOTHING_PUBLISHED
                                                                                  : LOADING_DOWNLOAD_ERROR;

        boost::this_thread::interruption_point();
        const std::shared_ptr<PatchDefinition> definition = PatchDefinitionParser().parse(text);
        if (!definition)
            return LOADING_PARSE_ERROR;

        boost::this_thread::interruption_point();
        // Comes before any component is touched in this round. The result is the same as for a
        // complete plan; updaterUpdateNeeded_ tells the two apart.
        if (takeOfferedUpdater(*definition))
            return LOADING_OK;
        chooseTargetVersion(*definition, lowest);

        const std::optional<PassCounts> counts = registerListedComponents(*definition);
        if (!counts)
            return LOADING_PARSE_ERROR;
        // Summed over all rounds, because finishPlanning must save if any of them stored a patch,
        // although the last one stored none.
        stored += counts->stored;
        // Tested before the patch count: a new component starts at the empty version, so another
        // round is needed even when no patch was stored.
        if (counts->newComponents >= 1) {
            LOG_INFO(L"At least one new component registered. Need to check from empty");
            continue;
        }
        if (counts->stored == 0)
            return finishPlanning(stored);
        LOG_INFO(L"Patches to apply : %i", counts->stored);
    }
}

UpdateManager::DefinitionsFetch UpdateManager::fetchDefinitions(const Version& lowest, int& resets, std::wstring& text)
{
    lastDefinitionsDownload_ = downloadPatchDefinitions(lowest, text);
    // Only a 404 leads to the deprecation check, so an unreachable server cannot cause a reset.
    // The check downloads another file, but lastDefinitionsDownload_ keeps the 404 for
    // computePatches.
    if (lastDefinitionsDownload_.httpCode == 404 && isVersionDeprecated(lowest)) {
        LOG_INFO(L"Version %s is deprecated", lowest.toString());
        resetGameInstallation();
        // The filters were refused, so nothing was reset and another round would meet the same
        // version.
        if (refusal_)
            return DefinitionsFetch::Failed;
        // With the limit at 2, the first and second resets start a new round, and a third falls
        // through to the failed download.
        if (resets++ < kMaximumResetsPerPass)
            return DefinitionsFetch::ResetToEmpty;
    }
    return lastDefinitionsDownload_.status == DL_OK ? DefinitionsFetch::Fetched : DefinitionsFetch::Failed;
}

// True only when planning must stop for the updater. An equal or lower offered version, the
// "donttake" suffix and the bypass file each keep the current one and let planning go on.
bool UpdateManager::takeOfferedUpdater(const PatchDefinition& definition)
{
    const Version current(VantorConfiguration::getInstance()->getProperty(L"VANTOR_VERSION"));
    const Version& offered = definition.updaterVersion();
    if (offered == current)
        return false;
    if (!(offered > current)) {
        LOG_ERROR(L"Current vantor version is %s. Expected version : %s. Keeping current.", current.toString(),
                  offered.toString());
        return false;
    }
    if (offered.suffix() == L"donttake")
        return false;
    LOG_INFO(L"Vantor update needed. Current version : %s. Expected version : %s", current.toString(),
             offered.toString());
    if (FilesystemUtility::exists(kBypassFileName)) {
        LOG_INFO(L"Bypass file '%s' present. Updater won't be updated.", std::wstring(kBypassFileName));
        return false;
    }
    updaterUpdateNeeded_ = true;
    updaterUrl_ = definition.updaterUrl();
    updaterExpectedVersion_ = offered;
    return true;
}

// Takes the lower of the published and the forced version: published 2.4 gives 2.2 when 2.2 is
// forced, and 2.4 when 2.6 is. It is set again each round, so the definitions read last decide.
void UpdateManager::chooseTargetVersion(const PatchDefinition& definition, const Version& lowest)
{
    const Version game = definition.gameVersion();
    if (game < lowest)
        LOG_WARN(L"Uninstallation : Patch will install version '%s', which is smaller than current version '%s'",
                 game.toString(), lowest.toString());
    targetVersion_ = forcedMaxEnabled_ && forcedMaxVersion_ < game ? forcedMaxVersion_ : game;
}

std::optional<UpdateManager::PassCounts> UpdateManager::registerListedComponents(const PatchDefinition& definition)
{
    PassCounts counts;
    const std::vector<std::wstring> names = definition.componentNames();
    LOG_DEBUG(L"Nombre de composants : %i", static_cast<int>(names.size()));
    for (const std::wstring& name : names) {
        boost::this_thread::interruption_point();
        const std::shared_ptr<ComponentPatchDefinitionList> list = definition.getComponentPatchList(name);
        if (!list) {
            LOG_ERROR(L"Problem while getting list of patches for component %s", name);
            return std::nullopt;
        }
        // A new component's patches are offered to it further down in this same round, so it can
        // already leave the empty version before the next one.
        if (components_.count(name) == 0) {
            LOG_INFO(L"Registering new component : %s", name);
            Component fresh(name, Version());
            fresh.setActive(!list->isInstallationOptional());
            components_[name] = fresh;
            ++counts.newComponents;
            sizesDirty_ = true;
        }
        Component& component = components_[name];
        component.setInstallationOptional(list->isInstallationOptional());
        component.setLanguages(list->languages());
        // Being available in the current language activates even an optional component; nothing in
        // this loop deactivates a known one.
        if (component.isAvailableFor(i18n::currentLanguage()))
            component.setActive(true);
        if (const auto translations = definition.getNameTranslations(name))
            component.setNameTranslations(translations);
        counts.stored += registerPatches(component, *list);
    }
    return counts;
}

// Counts only the patches the component took, because computePatches ends its loop when a round's
// count is 0.
int UpdateManager::registerPatches(Component& component, const ComponentPatchDefinitionList& list)
{
    int stored = 0;
    const std::wstring& name = component.name();
    const auto patches = list.patches();
    for (size_t i = 0; i < patches.size(); ++i) {
        boost::this_thread::interruption_point();
        const auto& patch = patches[i];
        // Leaves out single patches, not the whole list: with 2.2 forced, 2.1 -> 2.2 is offered to
        // the component and 2.1 -> 2.3 is skipped.
        if (forcedMaxEnabled_ && patch->toVersion() > forcedMaxVersion_) {
            LOG_INFO(L"Bypassing patch %s (%s -> %s) : limited by forced version : %s", name,
                     patch->fromVersion().toString(), patch->toVersion().toString(), forcedMaxVersion_.toString());
            continue;
        }
        if (component.registerPatch(patch)) {
            ++stored;
            sizesDirty_ = true;
            if (i == 0 || i + 1 == patches.size())
                LOG_DEBUG(L"Patch stored for component %s ( %s -> %s )", name, patch->fromVersion().toString(),
                          patch->toVersion().toString());
        }
    }
    return stored;
}

PatchDefinitionsLoadingResult UpdateManager::finishPlanning(int stored)
{
    LOG_INFO(L"No patch to apply. Potential version would be just fine");
    // Saved before the consistency check, so the component list is written even when that check
    // fails.
    if (stored >= 1)
        saveComponents();
    if (!checkPotentialVersions())
        return LOADING_INCONSISTENT;
    LOG_INFO(L"Components versions match. Final game version should be '%s'", lowestPotentialVersion().toString());
    return LOADING_OK;
}

// Inactive components are left out, as their version does not have to follow the game's.
bool UpdateManager::checkPotentialVersions() const
{
    for (const auto& [name, component] : components_) {
        if (component.isActive() && component.potentialVersion() != targetVersion_) {
            LOG_ERROR(L"PotentialVersions consistency check failed. Component '%s' would have version '%s', "
                      L"expected version is '%s'",
                      name, component.potentialVersion().toString(), targetVersion_.toString());
            return false;
        }
    }
    return true;
}

// The callback runs on the planning thread, and is not called when computePatches is interrupted.
void UpdateManager::startLoadingPatchDefinitions(std::function<void(PatchDefinitionsLoadingResult)> callback)
{
    planningThread_.start([this, callback = std::move(callback)] {
        try {
            const PatchDefinitionsLoadingResult result = computePatches();
            if (callback)
                callback(result);
        } catch (const boost::thread_interrupted&) {
            LOG_INFO(L"Thread de calcul des patchs disponibles interrompu");
        }
    });
}

void UpdateManager::stopPlanning()
{
    if (!planningThread_.stop(std::chrono::milliseconds(1000)))
        LOG_ERROR(L"Le process de calcul des patchs a appliquer ne s'est pas termine correctement !");
}

// True also when the component was already active; false only for an unknown name. The change
// stays in memory until saveComponents runs, which is left to the callers.
bool UpdateManager::activateComponent(const std::wstring& name)
{
    Component* known = component(name);
    if (known == nullptr)
        return false;
    if (known->isActive())
        return true;
    LOG_INFO(L"Activation du composant %s", name);
    known->setActive(true);
    sizesDirty_ = true;
    return true;
}

// An existing component of that name is replaced whole, not just given the new version.
void UpdateManager::addComponent(const std::wstring& name, const Version& version)
{
    components_.insert_or_assign(name, Component(name, version));
    sizesDirty_ = true;
}

bool UpdateManager::setComponentVersion(const std::wstring& name, const Version& version)
{
    Component* known = component(name);
    if (known == nullptr)
        return false;
    known->setVersion(version);
    return activateComponent(name);
}

// The empty version lifts the limit. Planning is what applies it, so a change acts on the next
// pass.
void UpdateManager::setForcedMaxVersion(const Version& version)
{
    forcedMaxVersion_ = version;
    forcedMaxEnabled_ = !version.isEmpty();
}

bool UpdateManager::saveComponents()
{
    std::vector<const Component*> list;
    for (const auto& [name, component] : components_)
        list.push_back(&component);
    return ComponentsConfigFileReaderWriter::writeComponents(list);
}

// Puts the active components back to the empty version, so that planning starts them from scratch,
// then cleans the working directory by the server's filters. The versions are saved before the
// cleaning: if that is cut short, the saved list does not claim a version whose files may be gone.
void UpdateManager::resetGameInstallation()
{
    LOG_DEBUG(L"Resetting game installation to Empty");
    refusal_.reset();
    // Where updates are signed, the filters are fetched and checked before
    // anything changes: refused, they leave the installation as it was.
    std::optional<std::wstring> filters;
    if (UpdateAuthentication::required()) {
        filters = fetchResetFilters();
        if (refusal_) {
            LOG_ERROR(L"Cleaning filters refused - installation left as it is");
            return;
        }
    }
    for (auto& [name, component] : components_)
        if (component.isActive())
            component.setVersion(Version());
    saveComponents();
    if (!filters)
        filters = fetchResetFilters();
    // No value means that no filter address is configured; an empty text means that the download
    // failed or brought nothing. Neither undoes the version reset.
    if (!filters)
        return;
    if (filters->empty()) {
        LOG_WARN(L"No filters - abort cleaning");
        return;
    }
    LOG_INFO(L"Start cleaning.");
    GameResetHelper::clean(FilesystemUtility::workingDirectory(), *filters);
}

std::optional<std::wstring> UpdateManager::fetchResetFilters()
{
    const std::wstring url = UpdateServerLayout::resetFiltersUrl();
    if (url.empty())
        return std::nullopt;
    LOG_TRACE(L"Retrieve cleaning filters...");
    std::wstring filters;
    if (fetchServerText(url, filters).status != DL_OK)
        filters.clear();
    return filters;
}

// Takes effect with the next text download, since fetchServerText creates a downloader from the
// current factory each time.
void UpdateManager::setDownloaderFactory(std::shared_ptr<const DownloaderFactory> downloaders)
{
    downloaders_ = NetDownloaderFactory::orStandard(std::move(downloaders));
}

// Recomputes only when sizesDirty_ is set, so the getters below can be called often. Code that
// changes what the sums depend on has to set the flag. Inactive components take no part.
void UpdateManager::computeSizes()
{
    if (!sizesDirty_)
        return;
    sizesDirty_ = false;
    sizeAfterInstall_ = 0;
    requiredSize_ = 0;
    uint64_t used = 0;
    for (const auto& [name, component] : components_) {
        if (!component.isActive())
            continue;
        sizeAfterInstall_ += component.sizeAt(targetVersion_);
        requiredSize_ += component.peakSize();
        // The unsigned difference may wrap, and the cast after the loop turns the sum back into a
        // signed figure: 80 after the update against 100 now adds 2^64 - 20, which reads as -20.
        used += component.sizeAt(targetVersion_) - component.sizeAt(component.currentVersion());
    }
    usedSize_ = static_cast<int64_t>(used);
    LOG_INFO(L"Taille apres install : %llu", static_cast<unsigned long long>(sizeAfterInstall_));
    LOG_INFO(L"Taille requise : %llu", static_cast<unsigned long long>(requiredSize_));
    LOG_INFO(L"Taille utilise : %lld", static_cast<long long>(usedSize_));
}

uint64_t UpdateManager::sizeAfterInstall()
{
    computeSizes();
    return sizeAfterInstall_;
}

uint64_t UpdateManager::requiredSize()
{
    computeSizes();
    return requiredSize_;
}

int64_t UpdateManager::usedSize()
{
    computeSizes();
    return usedSize_;
}

} // namespace Vantor

namespace Vantor {

// Planning stops first, because it changes the components whose processes are stopped next. The
// result covers only those processes.
bool UpdateManager::stop()
{
    stopPlanning();
    return stopAllUpdateProcesses();
}

bool UpdateManager::stopAllUpdateProcesses()
{
    LOG_INFO(L"Stopping all update processes");
    // All are interrupted before any is waited for, so they wind down together instead of one
    // after another.
    for (auto& [name, component] : components_)
        component.updateProcess().interrupt();
    bool allStopped = true;
    for (auto& [name, component] : components_) {
        ComponentUpdateProcess& process = component.updateProcess();
        if (!process.isRunning()) {
            LOG_WARN(L"Update process for component '%s' non joinable", name);
            continue;
        }
        LOG_INFO(L"Waiting for process for component '%s' to finish", name);
        if (process.timedJoin(2000)) {
            LOG_INFO(L"Update process for component '%s' interrupted.", name);
        } else {
            LOG_ERROR(L"Update process for component '%s' not interrupted in given time ! Now done.", name);
            allStopped = false;
        }
    }
    return allStopped;
}

UpdateRequestResult UpdateManager::updateComponent(const std::wstring& name, UpdateEventListener* listener)
{
    Component* known = component(name);
    if (known == nullptr) {
        LOG_ERROR(L"Unable to update component %s : it doesn't exist", name);
        return UPDATE_REQUEST_NOT_STARTED;
    }
    ComponentUpdateProcess& process = known->updateProcess();
    // Added before the running check, so a second request for the same component follows the
    // update already under way.
    if (listener != nullptr)
        process.addListener(listener);
    if (process.isRunning()) {
        LOG_INFO(L"Component %s already being updated", name);
        return UPDATE_REQUEST_ALREADY_RUNNING;
    }
    // Activated before the sizes are computed, so that this component's peak is part of the
    // required space. It stays active even if the space then falls short.
    if (!known->isActive()) {
        activateComponent(name);
        saveComponents();
    }
    computeSizes();
    const uint64_t available = FilesystemUtility::freeSpace(FilesystemUtility::workingDirectory());
    LOG_INFO(L"Taille necessaire %s / Espace disque %s", AbstractUpdateErrorNotifier::sizeText(requiredSize_),
             AbstractUpdateErrorNotifier::sizeText(available));
    // Exactly enough space passes. requiredSize_ sums the peaks of all active components, so a
    // small update can be turned down for the needs of the others.
    if (available >= requiredSize_) {
        // The handler holds a copy of the name and looks the component up at each event, instead
        // of keeping a reference to it.
        process.start(
            [this, name](ComponentUpdateEvent event, const ComponentUpdateProcess::ErrorReporter& report) {
                onComponentUpdateEvent(name, event, report);
            },
            this, downloaders_);
        return UPDATE_REQUEST_STARTED;
    }
    auto error = std::make_shared<DiskSpaceUpdateError>(static_cast<uint32_t>(requiredSize_),
                                                        static_cast<uint32_t>(available));
    if (listener != nullptr)
        listener->updateFailed(error);
    return UPDATE_REQUEST_NOT_STARTED;
}

// Saves at once, so the registration outlasts this run. A known component is also activated,
// through setComponentVersion.
bool UpdateManager::registerInstalledComponent(const std::wstring& name, const Version& version)
{
    if (const Component* known = component(name)) {
        if (known->currentVersion() > version)
            LOG_WARN(L"Component %s registred with inferior current version %s - bypass", name,
                     version.toString());
        if (!setComponentVersion(name, version))
            return false;
    } else {
        addComponent(name, version);
    }
    saveComponents();
    return true;
}

// Starts at most one update, for the first active component in name order whose version differs
// from the target. Once that one has reached the target, another call moves on to the next.
UpdateRequestResult UpdateManager::updateFirstAvailableComponent(UpdateEventListener* listener)
{
    for (auto& [name, component] : components_) {
        if (!component.isActive() || component.currentVersion() == targetVersion_)
            continue;
        LOG_INFO(L"Component %s seems to be obsolete. Version : %s Expected : %s", name,
                 component.currentVersion().toString(), targetVersion_.toString());
        return updateComponent(name, listener);
    }
    LOG_ERROR(L"Unable to update first available component : no component needs to be updated");
    return UPDATE_REQUEST_NOT_STARTED;
}

void UpdateManager::removeListener(UpdateEventListener* listener)
{
    for (auto& [name, component] : components_)
        component.updateProcess().removeListener(listener);
}

// The address and expected version come from takeOfferedUpdater, so a planning pass that chose a
// new updater has to come first.
UpdateRequestResult UpdateManager::updateVantor(UpdateEventListener* listener)
{
    if (vantorUpdateProcess_.isRunning()) {
        LOG_INFO(L"Vantor is already being updated");
        if (listener != nullptr)
            vantorUpdateProcess_.addListener(listener);
        return UPDATE_REQUEST_ALREADY_RUNNING;
    }
    if (listener != nullptr)
        vantorUpdateProcess_.addListener(listener);
    vantorUpdateProcess_.start(updaterUrl_, updaterExpectedVersion_, downloaders_);
    return UPDATE_REQUEST_STARTED;
}

bool UpdateManager::anyUpdateRunning() const
{
    for (const auto& [name, component] : components_) {
        if (component.updateProcess().isRunning())
            return true;
    }
    return false;
}

// Saving after each applied patch keeps the versions reached so far on disk if the update stops
// midway. An unknown name is reported through the process's own error reporter, and nothing is
// saved.
void UpdateManager::onComponentUpdateEvent(const std::wstring& name, ComponentUpdateEvent event,
                                           const ComponentUpdateProcess::ErrorReporter& reportError)
{
    if (event != PATCH_APPLIED)
        return;
    if (component(name) == nullptr) {
        LOG_ERROR(L"Le composant %s est signale comme update, mais il n'est pas connu", name);
        reportError(std::make_shared<UpdaterRuntimeUpdateError>());
        return;
    }
    saveComponents();
}

} // namespace Vantor
