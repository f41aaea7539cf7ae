/*
 * Passes a request for a system restart to the installer port of the context and reports success.
 * The action has no settings, so create ignores its element and cannot fail for a missing
 * attribute.
 */
#include "patch/actions/ManifestRestartSystemAction.h"

#include "patch/InstallationContext.h"
#include "patch/InstallerPort.h"

namespace Vantor {

ManifestRestartSystemAction::ManifestRestartSystemAction()
    : ManifestAction(RESTART_SYSTEM)
{
}

std::shared_ptr<ManifestAction> ManifestRestartSystemAction::create(const tinyxml2::XMLElement&)
{
    return std::make_shared<ManifestRestartSystemAction>();
}

std::wstring ManifestRestartSystemAction::describe() const
{
    return L"Restart System";
}

int ManifestRestartSystemAction::execute(const InstallationContext& context)
{
    if (context.installer != nullptr)
        context.installer->requestSystemRestart();
    return 0;
}

} // namespace Vantor
