#pragma once

#include "patch/ManifestAction.h"

#include <functional>

namespace Vantor {

// Asks for a restart of the machine through whoever drives the program;
// the installation goes on with the next action.
class ManifestRestartSystemAction : public ManifestAction {
public:
    ManifestRestartSystemAction();

    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    // Calls the requester when one is set; always 0.
    int execute(const InstallationContext& context) override;

    // Installed by the program's driver (a request to the user interface, or
    // the stop of its loop); an empty function removes it. Thread-safe.
    static void setRestartRequester(std::function<void()> requester);
};

} // namespace Vantor
