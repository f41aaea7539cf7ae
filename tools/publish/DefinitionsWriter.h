#pragma once

#include "ArchiveBuilder.h"
#include "ReleaseProject.h"
#include "core/Version.h"

#include <optional>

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

// The definitions file the updater reads at installedVersion, in format
// "1.2": the offered updater, the game version the chains lead to, the
// components' translated names and, per component, the patches from
// installedVersion on. At the empty version that is every whole chain. At
// another version a component the installation does not know yet gets no
// patch from the empty version: the updater then plans it from the empty
// version's file, as a new component must be (planning the same version
// twice in a row is an error to it).
std::string definitionsXml(const std::optional<Version>& installedVersion, const std::string& gameVersion,
                           const UpdaterOffer& updater, const std::vector<PublishedComponent>& components);

} // namespace Vantor::publish
