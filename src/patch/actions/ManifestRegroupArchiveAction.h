#pragma once

#include "patch/ManifestAction.h"

namespace Vantor {

// Placeholder until the action is written.
class ManifestRegroupArchiveAction : public ManifestAction {
public:
    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);
};

} // namespace Vantor
