#include "patch/actions/ManifestRestartSystemAction.h"

namespace Vantor {

std::shared_ptr<ManifestAction> ManifestRestartSystemAction::create(const tinyxml2::XMLElement&)
{
    return nullptr;
}

} // namespace Vantor
