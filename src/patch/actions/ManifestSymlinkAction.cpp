#include "patch/actions/ManifestSymlinkAction.h"

namespace Vantor {

std::shared_ptr<ManifestAction> ManifestSymlinkAction::create(const tinyxml2::XMLElement&)
{
    return nullptr;
}

} // namespace Vantor
