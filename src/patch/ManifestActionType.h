#pragma once

#include <cstdint>
#include <string>

namespace Vantor {

// What an install manifest entry does; the values are those of the log.
enum ManifestActionType : int32_t {
    ADD = 0,
    PATCH = 1,
    REMOVE = 2,
    MOVE = 3,
    EXEC = 4,
    SYMLINK = 5,
    RESTART_SYSTEM = 6,
    SPLIT_ARCHIVE = 7,
    REGROUP_ARCHIVE = 8,
    REGISTER_COMPONENT = 9,
};

// "ADD", "PATCH", ... and "Unknown Type" for any other value.
std::wstring typeName(ManifestActionType type);

} // namespace Vantor
