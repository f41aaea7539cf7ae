/*
 * Keeps one component's patches in a map keyed by the version they start from, so that a second
 * registration for the same start becomes either a reuse or a refusal.
 */
#include "update/ComponentPatchDefinitionList.h"

#include "core/config/Logger.h"
#include "update/PatchDefinition.h"

namespace Vantor {

ComponentPatchDefinitionList::ComponentPatchDefinitionList(std::wstring name, bool installationOptional,
                                                           std::vector<i18n::Language> languages)
    : name_(std::move(name)), installationOptional_(installationOptional), languages_(std::move(languages))
{
}

std::shared_ptr<ComponentPatchDefinition> ComponentPatchDefinitionList::registerPatch(const Version& from,
                                                                                     const Version& to,
                                                                                     uint64_t v2Size)
{
    // The lookup ignores the target. With 1.0 to 1.1 stored, registering 1.0 to 1.1 again returns
    // the same object, while 1.0 to 1.2 is refused and leaves the stored patch as it was.
    const auto existing = patches_.find(from);
    if (existing != patches_.end()) {
        if (existing->second->toVersion() == to)
            return existing->second;
        LOG_ERROR(L"Error in patches list for component %s : current version is '%s', but trying to register a patch "
                  L"from '%s' to '%s'",
                  name_, existing->second->toVersion().toString(), from.toString(), to.toString());
        return nullptr;
    }
    auto patch = std::make_shared<ComponentPatchDefinition>(name_, from, to, v2Size);
    patches_.emplace(from, patch);
    return patch;
}

std::vector<std::shared_ptr<ComponentPatchDefinition>> ComponentPatchDefinitionList::patches() const
{
    std::vector<std::shared_ptr<ComponentPatchDefinition>> result;
    result.reserve(patches_.size());
    // The map iterates by key, which gives the ascending order. The shared pointers are copied, so
    // the result stays valid when more patches are registered later.
    for (const auto& [from, patch] : patches_)
        result.push_back(patch);
    return result;
}

} // namespace Vantor
