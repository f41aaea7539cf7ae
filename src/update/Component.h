#pragma once

#include "core/Version.h"
#include "i18n/i18n.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Vantor {

class ComponentPatchDefinition;
class ComponentUpdateProcess;
class NameTranslationMap;

// A part of the game that is installed, or can be, with the patches still
// to install on it. The update manager keeps these by value, keyed by name.
class Component {
public:
    using PatchQueue = std::deque<std::shared_ptr<ComponentPatchDefinition>>;

    // For the containers of the update manager, which default-construct.
    Component();
    // Active, as every component found installed or newly registered is
    // meant to be kept up to date.
    explicit Component(std::wstring name, Version currentVersion = Version());

    // A copy is a record of the component's state (name, flags, versions,
    // queue); what came from one definitions file (display names,
    // languages) is not carried over. There are no separate moves: moving
    // is copying, so the rule holds for every way a component is passed on.
    // Each component has an update process of its own, which a copy does
    // not share.
    Component(const Component& other);
    Component& operator=(const Component& other);
    ~Component();

    // Appends the patch when it starts where the queue ends; any other patch
    // is refused without a message, since the planner offers every patch of
    // a list and only the one that fits is meant to be taken.
    bool registerPatch(const std::shared_ptr<ComponentPatchDefinition>& patch);
    // Only the first queued patch can have been installed: the queue is
    // installed in order.
    bool patchApplied(const std::shared_ptr<ComponentPatchDefinition>& patch);
    // Forgets the queue.
    void setVersion(const Version& version);

    std::wstring displayName(i18n::Language language) const;
    bool isAvailableFor(i18n::Language language) const;

    // Sizes for the disk-space check, in modular 64-bit arithmetic.
    uint64_t totalDownloadSize() const;
    int32_t totalInstallWeight() const;
    // The installed size at v: 0 for the empty version, the v2Size of the
    // first queued patch leading to v, otherwise all ones (unknown).
    uint64_t sizeAt(const Version& version) const;
    // The most space any single queued patch needs while it is installed.
    uint64_t peakSize() const;

    const std::wstring& name() const { return name_; }
    bool isActive() const { return active_; }
    bool isInstallationOptional() const { return installationOptional_; }
    const Version& currentVersion() const { return currentVersion_; }
    const Version& potentialVersion() const { return potentialVersion_; }
    const PatchQueue& queue() const { return queue_; }
    const std::shared_ptr<NameTranslationMap>& nameTranslations() const { return nameTranslations_; }
    const std::vector<i18n::Language>& languages() const { return languages_; }
    ComponentUpdateProcess& updateProcess() const { return *updateProcess_; }

    void setActive(bool active) { active_ = active; }
    void setInstallationOptional(bool optional) { installationOptional_ = optional; }
    void setLanguages(std::vector<i18n::Language> languages) { languages_ = std::move(languages); }
    void setNameTranslations(std::shared_ptr<NameTranslationMap> translations)
    {
        nameTranslations_ = std::move(translations);
    }

private:
    std::wstring name_;
    bool active_ = true;
    bool installationOptional_ = false;
    Version currentVersion_;
    Version potentialVersion_;
    PatchQueue queue_;
    std::shared_ptr<NameTranslationMap> nameTranslations_;
    std::vector<i18n::Language> languages_;
    std::unique_ptr<ComponentUpdateProcess> updateProcess_;
};

} // namespace Vantor
