#pragma once

#include "core/Version.h"
#include "patch/ManifestAction.h"

#include <string>

namespace Vantor {

// Records a component at a version; the manifest does the recording and
// makes the update start over, so the new component gets planned.
class ManifestRegisterComponentAction : public ManifestAction {
public:
    ManifestRegisterComponentAction(std::wstring name, Version version);

    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    // Always throws ManifestActionSetComponentVersionThenRestartException.
    int execute(const InstallationContext& context) override;

    const std::wstring& name() const { return name_; }
    const Version& version() const { return version_; }

private:
    std::wstring name_;
    Version version_;
};

} // namespace Vantor
