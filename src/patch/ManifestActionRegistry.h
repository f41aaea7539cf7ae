#pragma once

#include "patch/ManifestAction.h"

#include <string_view>

namespace Vantor {

struct ManifestActionRegistration {
    ManifestActionType type;
    ManifestActionFactory factory;
};

// The action of an "action" attribute value (exact, case-sensitive), or null.
const ManifestActionRegistration* findManifestAction(std::string_view name);

} // namespace Vantor
