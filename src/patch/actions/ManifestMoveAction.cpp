#include "patch/actions/ManifestMoveAction.h"

namespace Vantor {

std::shared_ptr<ManifestAction> ManifestMoveAction::create(const tinyxml2::XMLElement&)
{
    return nullptr;
}

} // namespace Vantor
