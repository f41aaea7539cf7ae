#include "patch/actions/ManifestPatchAction.h"

namespace Vantor {

std::shared_ptr<ManifestAction> ManifestPatchAction::create(const tinyxml2::XMLElement&)
{
    return nullptr;
}

} // namespace Vantor
