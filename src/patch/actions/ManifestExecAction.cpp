#include "patch/actions/ManifestExecAction.h"

namespace Vantor {

std::shared_ptr<ManifestAction> ManifestExecAction::create(const tinyxml2::XMLElement&)
{
    return nullptr;
}

} // namespace Vantor
