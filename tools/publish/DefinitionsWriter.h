#pragma once

#include "ArchiveBuilder.h"
#include "ReleaseProject.h"

#include <string>
#include <vector>

namespace Vantor::publish {

struct PublishedPatch {
    std::string fromVersion; // "empty" for an installation from nothing
    std::string toVersion;
    uint64_t v2Size = 0;
    ArchiveResult archive;
    std::string url;
};

struct PublishedComponent {
    const ProjectComponent* component = nullptr;
    std::vector<PublishedPatch> patches;
};

struct UpdaterOffer {
    std::string system; // the updater's build system name
    std::string version;
    std::string url;
};

// A definitions file in format "1.2": the offered updater, the game version
// the chain leads to, the components' translated names and every
// component's whole chain of patches.
std::string definitionsXml(const std::string& gameVersion, const UpdaterOffer& updater,
                           const std::vector<PublishedComponent>& components);

} // namespace Vantor::publish
