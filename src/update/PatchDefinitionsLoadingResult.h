#pragma once

#include <cstdint>

namespace Vantor {

// How a planning pass of the update manager ended. Kept apart from the
// manager so that those who only report the outcome need not include it.
enum PatchDefinitionsLoadingResult : int32_t {
    LOADING_OK = 0,             // plan complete, or the updater must be updated first
    LOADING_DOWNLOAD_ERROR = 1, // a definitions file could not be downloaded
    LOADING_PARSE_ERROR = 2,    // a definitions file could not be parsed, or a component has no patch list
    LOADING_INCONSISTENT = 3,   // planning cycled on one version, or components would end at different versions
};

} // namespace Vantor
