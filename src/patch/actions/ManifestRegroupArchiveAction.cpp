#include "patch/actions/ManifestRegroupArchiveAction.h"

namespace Vantor {

std::shared_ptr<ManifestAction> ManifestRegroupArchiveAction::create(const tinyxml2::XMLElement&)
{
    return nullptr;
}

} // namespace Vantor
