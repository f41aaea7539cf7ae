#pragma once

#include "core/Version.h"

#include <string>

namespace Vantor {

// Where the components an installation brings are recorded (the update
// manager): an archive may register a component the definitions did not
// list, and the next planning pass takes it into account.
class ComponentRegistry {
public:
    virtual ~ComponentRegistry() = default;
    // Adds the component at the version, or moves a known one to it, and
    // saves the components file; false when it could not be recorded.
    virtual bool registerInstalledComponent(const std::wstring& name, const Version& version) = 0;
};

} // namespace Vantor
