#include "patch/actions/ManifestAddAction.h"

namespace Vantor {

std::shared_ptr<ManifestAction> ManifestAddAction::create(const tinyxml2::XMLElement&)
{
    return nullptr;
}

} // namespace Vantor
