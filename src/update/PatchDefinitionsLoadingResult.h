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
    // Where updates must be signed: a file the publisher key does not vouch
    // for. Nothing was changed.
    LOADING_NOT_SIGNED = 5,              // served without a signature
    LOADING_BAD_SIGNATURE = 6,           // a signature that is not the publisher's of these bytes
    LOADING_SIGNED_FOR_ANOTHER_FILE = 7, // signed as another file or for another game
    LOADING_OLDER_PUBLICATION = 8,       // older than a publication already taken
    LOADING_EXPIRED_PUBLICATION = 9,     // past its expiry
};

} // namespace Vantor
