#include "patch/actions/ManifestRegisterComponentAction.h"

namespace Vantor {

std::shared_ptr<ManifestAction> ManifestRegisterComponentAction::create(const tinyxml2::XMLElement&)
{
    return nullptr;
}

} // namespace Vantor
