/*
 * Turns a manifest element into an action that carries a component name and a version, and hands
 * both to the caller by exception. create gives up without a name; execute touches no file itself.
 */
#include "patch/actions/ManifestRegisterComponentAction.h"

#include "core/config/Logger.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestXml.h"

namespace Vantor {

ManifestRegisterComponentAction::ManifestRegisterComponentAction(std::wstring name, Version version)
    : ManifestAction(REGISTER_COMPONENT), name_(std::move(name)), version_(std::move(version))
{
}

std::shared_ptr<ManifestAction> ManifestRegisterComponentAction::create(const tinyxml2::XMLElement& element)
{
    const std::optional<std::wstring> name = ManifestXml::attribute(element, "name");
    if (!name) {
        LOG_ERROR(L"No 'name' attribute in ManifestRegisterComponentAction Action");
        return nullptr;
    }
    // An absent version is logged and becomes a default Version, whereas an absent name yields no
    // action at all.
    const std::optional<std::wstring> version = ManifestXml::attribute(element, "version");
    if (!version)
        LOG_INFO(L"No version for tag version in ManifestRegisterComponentAction Action. Assuming EMPTY");
    return std::make_shared<ManifestRegisterComponentAction>(*name, version ? Version(*version) : Version());
}

std::wstring ManifestRegisterComponentAction::describe() const
{
    return L"Register component " + name_ + L" to version " + version_.toString();
}

int ManifestRegisterComponentAction::execute(const InstallationContext&)
{
    // The int result is never produced: a caller learns the name and the version by catching this
    // exception.
    throw ManifestActionSetComponentVersionThenRestartException(name_, version_);
}

} // namespace Vantor
