/*
 * Holds what a patch offers: components registered by name, the patches between their versions
 * with archive totals, and translated names. A component has to be registered before patches can
 * be added to it, while translations are kept in a separate map and need no such step. Lookups
 * hand out shared pointers, so a caller works on the stored object itself, and a null pointer
 * means the name is unknown.
 */
#include "update/PatchDefinition.h"

#include "core/config/Logger.h"
#include "update/ComponentCondition.h"

namespace Vantor {

namespace {

// Two's complement conversion: a value of 2 GiB or more counts as negative.
uint64_t asSigned32(uint32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))); }

} // namespace

// v2Size is stored as given and stays apart from the totals that addArchive builds up.
ComponentPatchDefinition::ComponentPatchDefinition(std::wstring componentName, Version fromVersion, Version toVersion,
                                                   uint64_t v2Size)
    : componentName_(std::move(componentName)),
      fromVersion_(std::move(fromVersion)),
      toVersion_(std::move(toVersion)),
      v2Size_(v2Size)
{
}

// Stores the archive and updates the running totals, so archives must be added through here for
// them to agree. The weight takes a tenth of each archive's size, rounded down each time: two
// archives of 19 bytes add 1 + 1 = 2, not 3.
void ComponentPatchDefinition::addArchive(const PatchArchive& archive)
{
    archives_.push_back(archive);
    // Sign extension makes a size of 3,000,000,000 count as -1,294,967,296, so in 64-bit unsigned
    // arithmetic it lowers the total by that amount.
    downloadSize_ += asSigned32(archive.size);
    uncompressedSize_ += asSigned32(archive.uncompressedSize);
    // Summed unsigned so that many large archives wrap instead of being
    // undefined behaviour.
    installWeight_ = static_cast<int32_t>(static_cast<uint32_t>(installWeight_) + archive.uncompressedSize / 10);
}

// An unknown language code stores nothing and returns false. A second text for the same language
// replaces the first.
bool NameTranslationMap::addTranslation(const std::wstring& languageCode, const std::wstring& text)
{
    const i18n::Language language = i18n::languageFromCode(languageCode);
    if (language == i18n::LANG_UNKNOWN)
        return false;
    texts_[language] = text;
    return true;
}

std::wstring NameTranslationMap::translate(i18n::Language language, const std::wstring& fallback) const
{
    const auto found = texts_.find(language);
    return found == texts_.end() ? fallback : found->second;
}

// Registering a name again with the same optional flag succeeds and changes nothing; the condition
// passed then is ignored and the first one stays in force. A different flag is refused, and the
// existing entry is kept.
bool PatchDefinition::registerComponent(const std::wstring& name, bool installationOptional, bool hasCondition,
                                        const std::wstring& condition)
{
    const auto existing = componentLists_.find(name);
    if (existing != componentLists_.end()) {
        if (existing->second->isInstallationOptional() == installationOptional)
            return true;
        LOG_ERROR(L"Unable to register component %s with installationOptional = %s : conflict with previous register",
                  name, installationOptional ? L"true" : L"false");
        return false;
    }

    // Stays empty when there is no condition and also when the condition can't be parsed. A
    // malformed condition is logged but does not stop the registration.
    std::vector<i18n::Language> languages;
    if (hasCondition) {
        if (const std::optional<ComponentCondition> parsed = ComponentCondition::parse(condition))
            languages = parsed->matchingLanguages();
        else
            LOG_ERROR(L"Component %s : Malformed condidion %s", name, condition);
    }
    componentLists_.emplace(name,
                            std::make_shared<ComponentPatchDefinitionList>(name, installationOptional, std::move(languages)));
    return true;
}

// Needs an earlier registerComponent for the same name; otherwise it logs an error and returns
// null, so callers must check the result.
std::shared_ptr<ComponentPatchDefinition> PatchDefinition::registerComponentPatch(const std::wstring& name,
                                                                                  const Version& from,
                                                                                  const Version& to, uint64_t v2Size)
{
    const auto list = getComponentPatchList(name);
    if (!list) {
        LOG_ERROR(L"Unable to register a component patch for a component that has not been registered : %s", name);
        return nullptr;
    }
    return list->registerPatch(from, to, v2Size);
}

// Returns null for an unknown name and, unlike a lookup with the index operator, adds no entry to
// the map.
std::shared_ptr<ComponentPatchDefinitionList> PatchDefinition::getComponentPatchList(const std::wstring& name) const
{
    const auto found = componentLists_.find(name);
    return found == componentLists_.end() ? nullptr : found->second;
}

std::shared_ptr<NameTranslationMap> PatchDefinition::getNameTranslations(const std::wstring& name) const
{
    const auto found = translations_.find(name);
    return found == translations_.end() ? nullptr : found->second;
}

std::shared_ptr<NameTranslationMap> PatchDefinition::registerNameTranslations(const std::wstring& name)
{
    // The index operator creates an empty pointer for a new name. Holding it by reference lets the
    // assignment below fill the map's own slot, so later calls with that name return the same
    // object.
    std::shared_ptr<NameTranslationMap>& translations = translations_[name];
    if (!translations)
        translations = std::make_shared<NameTranslationMap>();
    return translations;
}

// Returns copies, so the result stays valid when components are registered later but does not show
// them.
std::vector<std::wstring> PatchDefinition::componentNames() const
{
    std::vector<std::wstring> names;
    names.reserve(componentLists_.size());
    for (const auto& [name, list] : componentLists_)
        names.push_back(name);
    return names;
}

} // namespace Vantor
