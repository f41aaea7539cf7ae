#include "patch/actions/ManifestRemoveAction.h"

namespace Vantor {

std::shared_ptr<ManifestAction> ManifestRemoveAction::create(const tinyxml2::XMLElement&)
{
    return nullptr;
}

} // namespace Vantor
