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
    // Nothing is installed and the server has no definitions for the empty
    // version: its tree is missing, or it publishes another game or host.
    // Never an outdated installation, which has a version to be too old.
    LOADING_NOTHING_PUBLISHED = 4,
};

} // namespace Vantor
