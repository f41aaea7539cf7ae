#pragma once

#include "core/Version.h"
#include "i18n/i18n.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vantor {

class ComponentPatchDefinition;

// The patches one definitions file offers for one component, at most one
// per starting version, so that the way from any version is unambiguous.
class ComponentPatchDefinitionList {
public:
    ComponentPatchDefinitionList(std::wstring name, bool installationOptional, std::vector<i18n::Language> languages);

    // The patch stored under from: a new one, or the existing one when it
    // leads to the same version (the first v2Size stays). Null, with an
    // error line, when the existing one leads elsewhere.
    std::shared_ptr<ComponentPatchDefinition> registerPatch(const Version& from, const Version& to, uint64_t v2Size);
    // In ascending starting version.
    std::vector<std::shared_ptr<ComponentPatchDefinition>> patches() const;

    const std::wstring& name() const { return name_; }
    bool isInstallationOptional() const { return installationOptional_; }
    // Where the component's condition holds, in the translator's order;
    // empty when it has no condition.
    const std::vector<i18n::Language>& languages() const { return languages_; }

private:
    std::wstring name_;
    bool installationOptional_;
    std::vector<i18n::Language> languages_;
    std::map<Version, std::shared_ptr<ComponentPatchDefinition>> patches_;
};

} // namespace Vantor
