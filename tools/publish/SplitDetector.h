#pragma once

#include "FileTree.h"
#include "ManifestWriter.h"
#include "Progress.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Vantor::publish {

// A game archive of the older layout that the new version replaces by
// archives of the current layout made only of its entries.
struct SplitPlan {
    std::string source;
    std::vector<std::string> destinations;
    ManifestActionSpec action;
};

// For each removed file that reads as an older-layout archive, gathers the
// new or changed current-layout archives whose entries all come from it,
// and keeps the split only when the updater's own split action, run in
// scratch, reproduces every one of them byte for byte. An archive is taken
// by one split at most.
std::vector<SplitPlan> findSplits(const FileTree& from, const FileTree& to, const std::vector<std::string>& removed,
                                  const std::vector<std::string>& candidates, const boost::filesystem::path& scratch,
                                  const Progress& progress);

} // namespace Vantor::publish
