#pragma once

#include "core/Version.h"
#include "i18n/i18n.h"
#include "update/ComponentPatchDefinitionList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vantor {

// One archive of a patch, as the definitions describe it. paths are
// locations on the update server, kept exactly as written.
struct PatchArchive {
    uint32_t crc = 0;
    uint32_t entries = 0;
    uint32_t size = 0;
    uint32_t uncompressedSize = 0;
    std::vector<std::wstring> paths;
    // The SHA-256 of the archive's bytes as hexadecimal digits, when the
    // definitions give one.
    std::string sha256;
};

// The archives that take one component from one version to the next, with
// the totals the planner and the progress display read.
class ComponentPatchDefinition {
public:
    ComponentPatchDefinition(std::wstring componentName, Version fromVersion, Version toVersion, uint64_t v2Size);

    // The byte totals take each archive's sizes as signed 32-bit values, the
    // way the definitions have always been summed: an archive of 2 GiB or
    // more makes the totals wrap around instead of growing.
    void addArchive(const PatchArchive& archive);

    const std::wstring& componentName() const { return componentName_; }
    const Version& fromVersion() const { return fromVersion_; }
    const Version& toVersion() const { return toVersion_; }
    uint64_t downloadSize() const { return downloadSize_; }
    uint64_t uncompressedSize() const { return uncompressedSize_; }
    // 0 when the definitions did not give it.
    uint64_t v2Size() const { return v2Size_; }
    int32_t installWeight() const { return installWeight_; }
    const std::vector<PatchArchive>& archives() const { return archives_; }

private:
    std::wstring componentName_;
    Version fromVersion_;
    Version toVersion_;
    uint64_t downloadSize_ = 0;
    uint64_t uncompressedSize_ = 0;
    uint64_t v2Size_ = 0;
    int32_t installWeight_ = 0;
    std::vector<PatchArchive> archives_;
};

// The display names of one component, per language.
class NameTranslationMap {
public:
    // False, and nothing stored, when the code names no language the
    // translator knows.
    bool addTranslation(const std::wstring& languageCode, const std::wstring& text);
    std::wstring translate(i18n::Language language, const std::wstring& fallback) const;

private:
    std::map<i18n::Language, std::wstring> texts_;
};

// Everything one definitions file says: where the game goes, which updater
// build to use, and the patches of every component.
class PatchDefinition {
public:
    // Registering a name twice is accepted only with the same
    // installationOptional; the first registration always stays.
    bool registerComponent(const std::wstring& name, bool installationOptional, bool hasCondition,
                           const std::wstring& condition);
    // Null when the component is unknown or the patch contradicts one
    // already registered from the same version.
    std::shared_ptr<ComponentPatchDefinition> registerComponentPatch(const std::wstring& name, const Version& from,
                                                                     const Version& to, uint64_t v2Size);

    std::shared_ptr<ComponentPatchDefinitionList> getComponentPatchList(const std::wstring& name) const;
    std::shared_ptr<NameTranslationMap> getNameTranslations(const std::wstring& name) const;
    // The map of the name, created empty when there is none yet.
    std::shared_ptr<NameTranslationMap> registerNameTranslations(const std::wstring& name);
    std::vector<std::wstring> componentNames() const;

    const Version& gameVersion() const { return gameVersion_; }
    const Version& updaterVersion() const { return updaterVersion_; }
    const std::wstring& updaterUrl() const { return updaterUrl_; }
    void setGameVersion(const Version& version) { gameVersion_ = version; }
    void setUpdaterVersion(const Version& version) { updaterVersion_ = version; }
    void setUpdaterUrl(const std::wstring& url) { updaterUrl_ = url; }

private:
    Version gameVersion_;
    Version updaterVersion_;
    std::wstring updaterUrl_;
    std::map<std::wstring, std::shared_ptr<ComponentPatchDefinitionList>> componentLists_;
    std::map<std::wstring, std::shared_ptr<NameTranslationMap>> translations_;
};

} // namespace Vantor
