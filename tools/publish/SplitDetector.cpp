/*
 * Pairs removed files with new archives in two stages: a cheap comparison of entry names, then a
 * trial run of the split action under scratch. The candidates are indexed once, and each removed
 * file is matched against the indexes not yet claimed; a split that passes the trial takes its
 * destinations out of that pool. When two removed files could supply the same archive, the order
 * of removed therefore decides. The scratch directory is deleted whole along the way, so it must
 * hold nothing else.
 */
#include "SplitDetector.h"

#include "K2PIndex.h"
#include "archive/k2pold/K2POldReader.h"
#include "core/TextConversion.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestActionException.h"
#include "patch/actions/ManifestSplitArchiveAction.h"

#include <boost/filesystem/operations.hpp>

#include <tinyxml2.h>

#include <map>
#include <set>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

// The entry names of an older-layout archive, or nothing when it is not one.
std::optional<std::set<std::wstring>> oldLayoutEntries(const fs::path& path)
{
    K2POldReader reader;
    if (!reader.open(path))
        return std::nullopt;
    std::set<std::wstring> names;
    // An entry whose valid flag is false ends the listing; a name that occurs twice is kept once.
    for (ArchiveEntry entry = reader.nextEntry(); entry.valid; entry = reader.nextEntry())
        names.insert(entry.name);
    reader.close();
    return names;
}

bool allFrom(const K2PIndex& index, const std::set<std::wstring>& names)
{
    // Without this test an archive with no entries would pass the loop below and count as made
    // from whatever old archive is looked at.
    if (index.entries.empty())
        return false;
    for (const std::string& entry : index.entries)
        if (names.count(utf8ToWide(entry)) == 0)
            return false;
    return true;
}

// Runs the action as an installation would, on a scratch copy of the old
// installation holding only the source, then compares what it wrote.
bool reproduces(const ManifestActionSpec& spec, const FileTree& from, const std::string& sourceName,
                const FileTree& to, const std::vector<std::string>& destinations, const fs::path& scratch)
{
    // The failure returns below leave their files behind, so each trial starts by clearing what
    // the previous one left.
    fs::remove_all(scratch);
    const fs::path base = scratch / "installation";
    const fs::path work = scratch / "work";
    // The directories of the old installation: the split writes into them
    // and creates none.
    fs::create_directories(base);
    for (const std::string& directory : directoriesOf(from))
        fs::create_directories(base / directory);
    fs::create_directories(work);
    // A link spares copying the archive. Its target is made absolute because a relative one would
    // be resolved from the link's own directory.
    fs::create_symlink(fs::absolute(from.at(sourceName).source), base / sourceName);

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("modifications");
    document.InsertEndChild(root);
    // The spec is turned into its XML element and read back through create(), so the trial also
    // covers that round trip. The element belongs to document, which must outlive it.
    const tinyxml2::XMLElement* element = appendAction(*root, spec);
    const std::shared_ptr<ManifestAction> action = ManifestSplitArchiveAction::create(*element);
    if (!action)
        return false;
    InstallationContext context;
    context.basePath = fs::absolute(base).wstring();
    context.patchWorkingPath = fs::absolute(work).wstring();
    try {
        if (action->execute(context) != 0)
            return false;
    } catch (const ManifestActionException&) {
        // A refusal by the action only drops this split; other exceptions, such as those of the
        // filesystem calls, reach the caller.
        return false;
    }
    for (const std::string& destination : destinations) {
        TreeFile written;
        written.source = base / destination;
        // With the error code, a destination the action did not write is a mismatch instead of an
        // exception.
        boost::system::error_code error;
        written.size = fs::file_size(written.source, error);
        if (error)
            return false;
        written.crc = to.at(destination).crc; // the action checked it against this
        if (!sameContent(written, to.at(destination)))
            return false;
    }
    fs::remove_all(scratch);
    return true;
}

} // namespace

std::vector<SplitPlan> findSplits(const FileTree& from, const FileTree& to, const std::vector<std::string>& removed,
                                  const std::vector<std::string>& candidates, const fs::path& scratch,
                                  const Progress& progress)
{
    std::vector<SplitPlan> plans;
    std::map<std::string, K2PIndex> indexes;
    for (const std::string& name : candidates)
        if (std::optional<K2PIndex> index = readK2PIndex(to.at(name).source))
            indexes.emplace(name, std::move(*index));
    if (indexes.empty())
        return plans;

    for (const std::string& sourceName : removed) {
        const TreeFile& source = from.at(sourceName);
        const std::optional<std::set<std::wstring>> names = oldLayoutEntries(source.source);
        if (!names)
            continue;
        std::vector<SplitDestination> destinations;
        std::vector<std::string> destinationNames;
        // The map iterates in name order, so the destinations are listed in the same order
        // whatever the order of candidates.
        for (const auto& [name, index] : indexes) {
            if (!allFrom(index, *names))
                continue;
            destinations.push_back({name, to.at(name).crc, index.properties, index.entries});
            destinationNames.push_back(name);
        }
        if (destinations.empty())
            continue;
        progress.line("checking the split of " + sourceName + " into " + std::to_string(destinations.size()) +
                      " archive(s)");
        // The destinations are moved into the action here, which is why their names are also
        // gathered in a list of their own.
        ManifestActionSpec action = ManifestActionSpec::split(sourceName, source.crc, std::move(destinations));
        // One destination that differs rejects the whole split. Its archives stay in indexes, so a
        // later removed file can still claim them.
        if (!reproduces(action, from, sourceName, to, destinationNames, scratch)) {
            progress.line("the split of " + sourceName + " does not reproduce the new archives: they are added");
            continue;
        }
        for (const std::string& name : destinationNames)
            indexes.erase(name);
        plans.push_back({sourceName, destinationNames, std::move(action)});
    }
    fs::remove_all(scratch);
    return plans;
}

} // namespace Vantor::publish
