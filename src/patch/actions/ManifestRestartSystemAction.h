#pragma once

#include "patch/ManifestAction.h"

namespace Vantor {

// Asks for a restart of the machine through the installation's port; the
// installation goes on with the next action.
class ManifestRestartSystemAction : public ManifestAction {
public:
    ManifestRestartSystemAction();

    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    // Asks the port when the installation has one; always 0.
    int execute(const InstallationContext& context) override;
};

} // namespace Vantor
