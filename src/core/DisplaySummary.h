#pragma once

#include "core/Version.h"

#include <string>
#include <vector>

namespace Vantor {

// The components and versions shown once the update is over.
struct DisplaySummary {
    struct Entry {
        std::wstring displayName;
        Version version;
        bool active = false;
    };
    std::vector<Entry> entries;
    Version gameVersion;
    Version vantorVersion;
};

} // namespace Vantor
