/*
 * Compares two file trees of a component and packs the difference into a zip: a manifest of
 * actions plus the bytes those actions need. Names are first divided into added, changed and
 * removed; planning then picks a split, move, delta or whole copy, and writing joins the action
 * lists in a fixed order. Splits and moves reuse old files, so just deltas and whole copies become
 * carried files. Each stage reads what the one before it filled in, and scratch deltas must stay
 * on disk until the zip is finished.
 */
#include "ArchiveBuilder.h"

#include "CheckSumToolkit.h"
#include "DeltaEncoder.h"
#include "FileDigest.h"
#include "ManifestWriter.h"
#include "PublishError.h"
#include "SplitDetector.h"
#include "ZipWriter.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <set>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

// Entries under these prefixes cannot collide with the manifest: a component's own "manifest.xml"
// travels as "files/manifest.xml".
const std::string kFilesFolder = "files/";
const std::string kDeltasFolder = "deltas/";
const char* const kManifestName = "manifest.xml";

// A file the archive carries.
struct Carried {
    std::string entry;
    fs::path source;
    // For a delta this is the CRC of the delta itself, not of the file it produces.
    uint32_t crc = 0;
    bool executable = false;
};

// Good for a single build(): the lists only grow, so a second call would add each action and entry
// again. The request, the trees and the progress are held by reference and must outlive it. The
// request's "to" must be set; a null "from" stands for an empty tree.
class Builder {
public:
    Builder(const ArchiveRequest& request, const Progress& progress)
        : request_(request), progress_(progress), from_(request.from ? *request.from : empty_), to_(*request.to),
          label_(request.component + " " + request.fromVersion + " -> " + request.toVersion)
    {
    }

    ArchiveResult build()
    {
        // A run that threw skipped the cleanup at the end, so its scratch files are cleared here.
        fs::remove_all(request_.workDirectory);
        fs::create_directories(request_.workDirectory);
        progress_.line(label_ + ": archive " + request_.zipPath.filename().string());
        classify();
        plan();
        ArchiveResult result = write();
        fs::remove_all(request_.workDirectory);
        return result;
    }

private:
    void classify()
    {
        for (const auto& [name, file] : to_) {
            const auto old = from_.find(name);
            if (old == from_.end())
                added_.push_back(name);
            else if (!sameContent(old->second, file))
                changed_.push_back(name);
        }
        for (const auto& [name, file] : from_)
            if (to_.count(name) == 0)
                removed_.push_back(name);
    }

    void plan()
    {
        std::vector<std::string> candidates = added_;
        candidates.insert(candidates.end(), changed_.begin(), changed_.end());
        std::sort(candidates.begin(), candidates.end());
        std::set<std::string> handled;
        if (!removed_.empty())
            for (SplitPlan& split : findSplits(from_, to_, removed_, candidates, request_.workDirectory / "split",
                                               progress_)) {
                handled.insert(split.destinations.begin(), split.destinations.end());
                splits_.push_back(std::move(split.action));
            }
        // Must come before the loop over added_, which leaves out the names in moved_.
        planMoves(handled);
        for (const std::string& name : changed_)
            if (handled.count(name) == 0)
                planChange(name);
        for (const std::string& name : added_)
            if (handled.count(name) == 0 && moved_.count(name) == 0)
                addWhole(name);
    }

    // A new name holding exactly the bytes of a name that is gone is a move;
    // never onto a place the old version had as a directory, which is only
    // removed after the moves.
    void planMoves(const std::set<std::string>& handled)
    {
        const std::set<std::string> oldDirectories = directoriesOf(from_);
        // Each gone file can be moved once. If x is gone and both y and z hold its bytes, the one
        // that comes first in added_ gets the move and the other is added whole.
        std::set<std::string> sources;
        for (const std::string& name : added_) {
            if (handled.count(name) != 0 || oldDirectories.count(name) != 0)
                continue;
            for (const std::string& gone : removed_) {
                if (sources.count(gone) == 0 && sameContent(from_.at(gone), to_.at(name))) {
                    sources.insert(gone);
                    moved_.insert(name);
                    moves_.push_back(ManifestActionSpec::move(gone, name));
                    break;
                }
            }
        }
        // A split's source gets its removal here too, unless a move takes it, since handled names
        // just the destinations.
        for (const std::string& gone : removed_)
            if (sources.count(gone) == 0)
                removals_.push_back(ManifestActionSpec::remove(gone));
    }

    // A delta when it pays: both files at least kMinimumDeltaSize and the
    // deflated delta at most three quarters of the deflated new file.
    void planChange(const std::string& name)
    {
        const TreeFile& oldFile = from_.at(name);
        const TreeFile& newFile = to_.at(name);
        if (oldFile.size >= kMinimumDeltaSize && newFile.size >= kMinimumDeltaSize) {
            if (newFile.size >= Progress::kLargeFile)
                progress_.line(label_ + ": delta " + name + " (" + Progress::mebibytes(newFile.size) + ")");
            // The count keeps the name unique: a kept delta and the whole copy that replaces a
            // rejected one both add to carried_, so the next call sees a higher number.
            const fs::path delta = request_.workDirectory / ("delta" + std::to_string(carried_.size()) + ".vcdiff");
            encodeDelta(oldFile.source, newFile.source, delta);
            // The plain size is compared first to spare two deflate runs on a hopeless delta. With
            // a new file that deflates to 400 KB, a delta of 300 KB passes (1200 <= 1200) and one
            // of 301 KB does not (1204).
            if (fs::file_size(delta) < newFile.size
                && ZipWriter::deflatedSize(delta) * 4 <= ZipWriter::deflatedSize(newFile.source) * 3) {
                const std::string entry = kDeltasFolder + name + ".vcdiff";
                // Two checksums: the entry carries the delta's, the action that of the new file.
                carried_.push_back({entry, delta, CheckSumToolkit::computeFileCrc(delta), false});
                patches_.push_back(ManifestActionSpec::patch(entry, name, newFile.crc));
                return;
            }
            fs::remove(delta);
        }
        addWhole(name);
    }

    void addWhole(const std::string& name)
    {
        const TreeFile& file = to_.at(name);
        if (file.size >= Progress::kLargeFile)
            progress_.line(label_ + ": add " + name + " (" + Progress::mebibytes(file.size) + ")");
        carried_.push_back({kFilesFolder + name, file.source, file.crc, file.executable});
        adds_.push_back(ManifestActionSpec::add(kFilesFolder + name, name, file.crc));
    }

    // Directories the new version no longer has, deepest first.
    std::vector<ManifestActionSpec> directoryRemovals() const
    {
        const std::set<std::string> kept = directoriesOf(to_);
        std::vector<std::string> gone;
        for (const std::string& directory : directoriesOf(from_))
            if (kept.count(directory) == 0)
                gone.push_back(directory);
        // Depth is the number of slashes: "a/b/c" (2) goes before "a/b" (1) and "a" (0), so
        // subdirectories are gone before their parent's turn. Equal depths go by name.
        std::sort(gone.begin(), gone.end(), [](const std::string& a, const std::string& b) {
            const auto depth = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
            return depth(a) != depth(b) ? depth(a) > depth(b) : a < b;
        });
        std::vector<ManifestActionSpec> removals;
        for (const std::string& directory : gone)
            removals.push_back(ManifestActionSpec::remove(directory));
        return removals;
    }

    ArchiveResult write()
    {
        std::vector<ManifestActionSpec> actions;
        // Removals precede moves so that a gone file "a" is out of the way when another file moves
        // to "a/b".
        for (const auto* group : {&splits_, &patches_, &removals_, &moves_})
            actions.insert(actions.end(), group->begin(), group->end());
        const std::vector<ManifestActionSpec> directories = directoryRemovals();
        actions.insert(actions.end(), directories.begin(), directories.end());
        // An added file may take the name of an old directory, so additions wait until the
        // directories are gone.
        actions.insert(actions.end(), adds_.begin(), adds_.end());
        for (const std::string& component : request_.registrations)
            actions.push_back(ManifestActionSpec::registerComponent(component));

        const fs::path manifest = request_.workDirectory / kManifestName;
        writeManifest(manifest, actions);
        fs::create_directories(request_.zipPath.parent_path());
        ZipWriter zip(request_.zipPath);
        zip.addFile(kManifestName, manifest, CheckSumToolkit::computeFileCrc(manifest), false);
        for (const Carried& file : carried_)
            zip.addFile(file.entry, file.source, file.crc, file.executable);
        // The size and checksums below are read back from the file on disk, so the zip has to be
        // complete first.
        zip.finish();

        ArchiveResult result;
        result.size = fs::file_size(request_.zipPath);
        if (result.size > static_cast<uint64_t>(INT32_MAX))
            throw failure("archive " + request_.zipPath.string() +
                          " is larger than 2 GiB, which the update definitions cannot describe");
        result.crc = CheckSumToolkit::computeFileCrc(request_.zipPath);
        result.sha256 = sha256Hex(request_.zipPath);
        result.uncompressedSize = zip.uncompressedSize();
        if (result.uncompressedSize > UINT32_MAX)
            throw failure("archive " + request_.zipPath.string() +
                          " holds more than 4 GiB, which the update definitions cannot describe");
        result.entries = zip.entryCount();
        for (const ManifestActionSpec& action : actions)
            result.actions[action.kind] += 1;
        return result;
    }

    const ArchiveRequest& request_;
    const Progress& progress_;
    // Declared before from_, which refers to it when the request has no old tree; members are
    // initialised in this order.
    const FileTree empty_;
    const FileTree& from_;
    const FileTree& to_;
    const std::string label_;
    std::vector<std::string> added_, changed_, removed_;
    std::set<std::string> moved_;
    std::vector<ManifestActionSpec> splits_, patches_, removals_, moves_, adds_;
    std::vector<Carried> carried_;
};

} // namespace

ArchiveResult buildArchive(const ArchiveRequest& request, const Progress& progress)
{
    return Builder(request, progress).build();
}

} // namespace Vantor::publish
