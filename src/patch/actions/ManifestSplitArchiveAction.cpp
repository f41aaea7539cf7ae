#include "patch/actions/ManifestSplitArchiveAction.h"

namespace Vantor {

std::shared_ptr<ManifestAction> ManifestSplitArchiveAction::create(const tinyxml2::XMLElement&)
{
    return nullptr;
}

} // namespace Vantor
