/*
 * Builds a complete server directory beside the target and swaps it in once everything is written.
 * Publication first checks the inputs and stores them in its fields, then signs programs, packs
 * one archive for each step between published versions, and writes the definitions and other
 * server files. The order is fixed by what each step needs: signatures must join the scanned trees
 * before archives are made from them, and definitions need the finished archives. Versions are
 * passed around as indexes into the project's version list, and archive requests and published
 * components hold pointers into the fields.
 */
#include "Publisher.h"

#include "ArchiveBuilder.h"
#include "CheckSumToolkit.h"
#include "DefinitionsWriter.h"
#include "DirectoryReplacement.h"
#include "FileTree.h"
#include "MinisignSigner.h"
#include "Progress.h"
#include "PublishError.h"
#include "ReleaseProject.h"
#include "core/TextConversion.h"
#include "core/Version.h"
#include "platform/FileStreams.h"

#include <vantor/BuildSettings.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

const std::string kEmptyVersion = "empty";
// Marks a tree as this tool's, so that a later run may replace it as a
// whole. The server hands it out like any file; it says nothing secret.
const char* const kMarkerFile = ".vantor-publish";
const char* const kMarkerText = "Written by vantor-publish, which replaces this whole directory at each publication.\n";
const char* const kSignatureSuffix = ".minisig";
constexpr uint64_t kSecondsPerDay = 86400;
// The latest time a signed server file may name: a time_t of 64 bits, so
// that a reader's own clock type holds every time it is given.
constexpr uint64_t kLatestTime = INT64_MAX;
// The updater's program, as the installation holds it.
const std::string kUpdaterProgram = std::string("Vantor") + VANTOR_EXE_SUFFIX;

using Trees = std::map<std::string, std::map<size_t, FileTree>>; // component, version index

// Judges only the last path element, so both "games.xml" and "data/games_old.xml" match. For a
// name without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name. The
// comparison respects letter case.
bool isLegacyGamesFile(const std::string& name)
{
    const std::string file = name.substr(name.rfind('/') + 1);
    return file.rfind("games", 0) == 0 && file.size() >= 4 && file.compare(file.size() - 4, 4, ".xml") == 0;
}

// Trailing slashes are cut because callers join the path with slashes of their own: "a/b/" is kept
// as "a/b". The message quotes the path as it was given.
std::string checkedServerPath(const std::string& path, const std::string& option)
{
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string problem = nameProblem(trimmed);
    if (!problem.empty())
        throw badInput(option + " \"" + path + "\" cannot be used: " + problem);
    return trimmed;
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream stream = platform::openOutputStream(path, std::ios::binary | std::ios::trunc);
    stream << text;
    // Output is buffered, so a full disk may show only when close flushes it. Testing the stream
    // before that could miss the failure.
    stream.close();
    if (!stream)
        throw failure("cannot write " + path.string());
}

// Carries one publication from start to end. Its steps hand results on through fields, several of
// which are only appended to, so an object serves for a single run.
class Publication {
public:
    Publication(const PublishOptions& options, std::ostream& summary)
        : options_(options), summary_(summary), progress_(options.quiet)
    {
    }

    void run()
    {
        // This stays outside the try block: nothing has been written yet and work_ is still unset,
        // so there is nothing to clean up.
        readInputs();
        fs::path fresh = out_.parent_path() / ("." + out_.filename().string() + ".publish-new");
        work_ = out_.parent_path() / ("." + out_.filename().string() + ".publish-work");
        try {
            // An interrupted run may have left these behind. Old files in the new tree would be
            // published along with the current ones.
            fs::remove_all(fresh);
            fs::remove_all(work_);
            fs::create_directories(fresh);
            fs::create_directories(work_);
            root_ = fresh;
            signPrograms();
            buildArchives();
            writeServerFiles();
            replaceDirectory(fresh, out_);
        } catch (const PublishError&) {
            cleanUp(fresh);
            throw;
        } catch (const std::exception& error) {
            // Filesystem and other library errors turn into a failure, so that errors from the
            // writing steps carry an exit status too.
            cleanUp(fresh);
            throw failure(error.what());
        }
        // The new tree has been handed to replaceDirectory by now, so the empty path leaves only
        // the work directory to remove.
        cleanUp(fs::path());
        printSummary();
    }

private:
    void cleanUp(const fs::path& fresh)
    {
        // Errors while removing are dropped: after a failure they would hide the error that caused
        // it, and after a success they do not undo the publication.
        boost::system::error_code ignored;
        if (!fresh.empty())
            fs::remove_all(fresh, ignored);
        fs::remove_all(work_, ignored);
    }

    // ------------------------------------------------------------ inputs

    void readInputs()
    {
        boost::system::error_code error;
        releases_ = fs::canonical(options_.releases, error);
        if (error || !fs::is_directory(releases_))
            throw badInput("no release directory " + options_.releases.string());
        // The project is loaded before the other options are judged, since the default paths need
        // its game name and --deprecated needs its version list.
        project_ = loadProject(releases_);
        updaterPath_ = options_.updaterPath.empty() ? "games/" + project_.game + "/updater/1.2"
                                                    : checkedServerPath(options_.updaterPath, "--updater-path");
        patchesPath_ = options_.patchesPath.empty() ? "games/" + project_.game + "/patches"
                                                    : checkedServerPath(options_.patchesPath, "--patches-path");
        readDeprecated();
        readOutput();
        readResetFilters();
        readUpdater();
        // The key must be loaded before the releases are scanned, because the scan looks for name
        // clashes only when there is a signer.
        if (!options_.signKey.empty()) {
            signer_.emplace(MinisignSigner::load(options_.signKey));
            // Without a given time the programs' signatures stay undated, so signing the same
            // build twice gives the same result. Server files differ: dateServerFiles then takes
            // the clock.
            signer_->setTimestamp(options_.timestamp);
            dateServerFiles();
        }
        scanReleases();
    }

    // Checks the withdrawn versions and derives published_, the ascending list of the indexes that
    // remain. With versions 1.0, 1.1 and 1.2 and 1.1 withdrawn it holds 0 and 2, so archives later
    // lead from 1.0 straight to 1.2.
    void readDeprecated()
    {
        for (const std::string& text : options_.deprecated) {
            // Both sides must be in canonical form, as versions are compared as plain text from
            // here on. Naming a version twice has no effect, since the set keeps one.
            const std::string version = canonicalVersion(text);
            if (std::find(project_.versions.begin(), project_.versions.end(), version) == project_.versions.end())
                throw badInput("deprecated version " + text + " is not one of the project's versions");
            deprecated_.insert(version);
        }
        for (size_t i = 0; i < project_.versions.size(); ++i)
            if (deprecated_.count(project_.versions[i]) == 0)
                published_.push_back(i);
        // From here on published_ is not empty and its last entry is the newest version, which
        // firstPublished and writeServerFiles rely on.
        if (published_.empty() || published_.back() != project_.versions.size() - 1)
            throw badInput("the newest version " + project_.versions.back() +
                           " cannot be deprecated: installations must have a version to end at");
    }

    // Settles the target and refuses one whose replacement would destroy something else. It needs
    // releases_ to be resolved already.
    void readOutput()
    {
        out_ = fs::absolute(options_.out).lexically_normal();
        // A trailing slash leaves "." or an empty name as the last element. It is dropped, because
        // the names of the sibling directories are built from the last element.
        if (out_.filename() == "." || out_.filename().empty())
            out_ = out_.parent_path();
        if (!out_.has_parent_path() || out_ == out_.root_path())
            throw badInput("--out " + options_.out.string() + " cannot be replaced");
        if (fs::exists(out_) && !fs::is_directory(out_))
            throw badInput("--out " + options_.out.string() + " exists and is not a directory");
        if (!fs::is_directory(out_.parent_path()))
            throw badInput("the directory holding --out, " + out_.parent_path().string() + ", does not exist");
        // Links are resolved for this comparison, so a target that reaches the release directory
        // through a link is caught too. weakly_canonical also accepts a target that does not exist
        // yet. Both directions matter: replacing a parent would delete the releases, and a target
        // inside them would mix output with input.
        const fs::path resolvedOut = fs::weakly_canonical(out_);
        if (isWithin(releases_, resolvedOut) || isWithin(resolvedOut, releases_))
            throw badInput("--out and --releases must not contain each other");
        // A missing or empty target needs no marker. symlink_status does not follow links, so a
        // link with the marker's name does not count as the marker.
        if (!options_.replace && fs::is_directory(out_) && !fs::is_empty(out_) &&
            !fs::is_regular_file(fs::symlink_status(out_ / kMarkerFile)))
            throw badInput("--out " + options_.out.string() + " holds files vantor-publish did not write (it has no " +
                           kMarkerFile + "): publishing replaces the whole directory, so choose a new or empty one, "
                           "or add --replace to replace it anyway");
    }

    void readResetFilters()
    {
        // Patterns given by the publisher replace the default list instead of adding to it.
        resetFilters_ = options_.resetKeep;
        // Patterns are written one to a line, so a line end inside one would split it in two.
        for (const std::string& pattern : resetFilters_)
            if (pattern.empty() || pattern.find_first_of("\t,\r\n") != std::string::npos)
                throw badInput("--reset-keep \"" + pattern + "\" must be one pattern without tab, comma or line end");
        if (resetFilters_.empty())
            resetFilters_ = {kUpdaterProgram, "vantor.log", "vantor.xml",
                             "vantorComponents.xml"};
    }

    // Fills offer_, which goes into every definitions file, and sets updaterFile_ only when there
    // is a build to copy. writeServerFiles takes an empty updaterFile_ to mean that there is none.
    void readUpdater()
    {
        offer_.system = VANTOR_SYSTEM_NAME;
        if (options_.updater.empty()) {
            // Equal to or newer than the running updater, but labelled so
            // that the program never downloads anything.
            const std::string version = options_.updaterVersion.empty() ? std::string(VANTOR_VERSION_TEXT)
                                                                        : canonicalVersion(options_.updaterVersion);
            // The label is appended directly, so version 1.2.3 is offered as "1.2.3donttake".
            offer_.version = version + "donttake";
            offer_.url = options_.baseUrl + "/" + updaterPath_ + "/bin/none";
            return;
        }
        if (!fs::is_regular_file(options_.updater))
            throw badInput("--updater " + options_.updater.string() + " is not a file");
        const std::string name = options_.updater.filename().string();
        if (!nameProblem(name).empty() || name.find('/') != std::string::npos)
            throw badInput("--updater " + options_.updater.string() + " has a name that cannot be published");
        // Its signature names it, and the updater takes a build of itself
        // only under its own name.
        if (name != kUpdaterProgram)
            throw badInput("--updater " + options_.updater.string() + " must be named " + kUpdaterProgram +
                           ", the name the updater runs under");
        offer_.version = canonicalVersion(options_.updaterVersion);
        // This path is relative to the server root. It serves both for the address here and for
        // the place writeServerFiles copies the build to, so the two cannot drift apart.
        updaterFile_ = updaterPath_ + "/bin/" + offer_.version + "/" + name;
        offer_.url = options_.baseUrl + "/" + updaterFile_;
    }

    // A signed server file is always dated: an updater that trusts only
    // signed files judges their age by it.
    void dateServerFiles()
    {
        // The time is fixed once for the whole run, so all server files of a publication carry the
        // same date and expiry.
        serverFileTime_ = options_.timestamp
                              ? *options_.timestamp
                              : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                          std::chrono::system_clock::now().time_since_epoch())
                                                          .count());
        if (!options_.expiresDays)
            return;
        const uint64_t days = *options_.expiresDays;
        // The limit is checked by division, because multiplying first could overflow. The time
        // itself is compared first, since the unsigned subtraction would wrap if it were larger. A
        // time of 1000 and 2 days give 1000 + 172800 = 173800, while the UINT64_MAX that parseDays
        // returns for an overlong count is refused here.
        if (serverFileTime_ > kLatestTime || days > (kLatestTime - serverFileTime_) / kSecondsPerDay)
            throw badInput("--expires-days puts the expiry beyond the latest time a signature can name");
        expires_ = serverFileTime_ + days * kSecondsPerDay;
    }

    // Reads the tree of every component at every published version that has it; withdrawn versions
    // are not read at all. It runs before anything is written, so the clashes found here end the
    // run with the target untouched.
    void scanReleases()
    {
        for (const ProjectComponent& component : project_.components) {
            for (size_t version : published_) {
                if (version < component.firstVersion)
                    continue;
                FileTree tree = scanRelease(project_.releaseDirectory(releases_, component, version), releases_);
                // The loop header has no increment, because erase already returns the next entry.
                // The step forward at the end is reached only for files that stay.
                for (auto it = tree.begin(); it != tree.end();) {
                    if (isLegacyGamesFile(it->first)) {
                        progress_.warning(component.name + " " + project_.versions[version] + ": " +
                                       it->first + " is left out: the updater never installs games*.xml files");
                        it = tree.erase(it);
                        continue;
                    }
                    // signPrograms adds "a.exe.minisig" next to an executable "a.exe". A release
                    // file already using that name is refused here, while it still counts as bad
                    // input.
                    if (signer_ && it->second.executable && tree.count(it->first + kSignatureSuffix) != 0)
                        throw badInput("release file " + it->first + kSignatureSuffix + " of " + component.name +
                                       " " + project_.versions[version] + " would be replaced by its signature");
                    ++it;
                }
                trees_[component.name][version] = std::move(tree);
            }
        }
    }

    // ------------------------------------------------------------ output

    void signPrograms()
    {
        if (!signer_)
            return;
        for (auto& [component, versions] : trees_) {
            for (auto& [version, tree] : versions) {
                // Signatures are collected apart and added after the loop, so that the tree does
                // not change while it is being walked.
                FileTree signatures;
                for (const auto& [name, file] : tree) {
                    if (!file.executable)
                        continue;
                    // Component and version are part of the path because the same program name can
                    // occur in several releases. The archives read these files later, so the work
                    // directory has to last until buildArchives is done.
                    const fs::path signature =
                        work_ / "signatures" / component / project_.versions[version] / (name + kSignatureSuffix);
                    // The program is named by its last path element and without a version, unlike
                    // the updater's own build, which is signed with one.
                    writeText(signature, signer_->sign(file.source, fs::path(name).filename().string()));
                    TreeFile item;
                    item.source = signature;
                    item.size = fs::file_size(signature);
                    item.crc = CheckSumToolkit::computeFileCrc(signature);
                    signatures.emplace(name + kSignatureSuffix, item);
                }
                tree.insert(signatures.begin(), signatures.end());
            }
        }
    }

    // Gives the index of the first published version that has the component. With published
    // indexes 0 and 2, a component that begins at index 1 yields 2. The search succeeds for any
    // firstVersion within the version list, since the newest version is always published.
    size_t firstPublished(const ProjectComponent& component) const
    {
        return *std::find_if(published_.begin(), published_.end(),
                             [&](size_t version) { return version >= component.firstVersion; });
    }

    // The component whose archive into first (a version after the first
    // published one) registers a new non-optional component: one that
    // already exists, preferably non-optional and sorted before the new one,
    // so that it runs before the new component would be installed.
    std::string registrationCarrier(const ProjectComponent& fresh, size_t first) const
    {
        const ProjectComponent* chosen = nullptr;
        // Ranks run from 0, the best, to 2, so 3 lets the first candidate in. For a new "maps", a
        // required "core" ranks 0, a required "sound" 1 and an optional component 2.
        int chosenRank = 3;
        for (const ProjectComponent& candidate : project_.components) {
            // A component that first appears in the same version is no help: it has no earlier
            // installation whose update could carry the registration.
            if (&candidate == &fresh || firstPublished(candidate) >= first)
                continue;
            const int rank = candidate.optional ? 2 : (candidate.name < fresh.name ? 0 : 1);
            // Only a strictly better rank replaces the choice, so among equals the component
            // listed first in the project wins.
            if (rank < chosenRank) {
                chosen = &candidate;
                chosenRank = rank;
            }
        }
        return chosen->name;
    }

    void buildArchives()
    {
        // Maps a carrier's name and a target version to the new components that archive must
        // register. It is filled completely before any archive is built, since a carrier can stand
        // before the new component in the project's order.
        std::map<std::pair<std::string, size_t>, std::vector<std::string>> registrations;
        for (const ProjectComponent& component : project_.components) {
            const size_t first = firstPublished(component);
            // Components present from the first published version need no registration, and
            // optional ones are left out.
            if (!component.optional && first != published_.front())
                registrations[{registrationCarrier(component, first), first}].push_back(component.name);
        }
        for (const ProjectComponent& component : project_.components) {
            PublishedComponent published;
            // This points into project_.components, which must not change as long as components_
            // is in use.
            published.component = &component;
            // Empty until the first version is packed, which makes the first archive a full one.
            // After that each archive starts where the last one ended: from "empty" to 1.0, then
            // from 1.0 to 1.2.
            std::optional<size_t> previous;
            for (size_t version : published_) {
                if (version < component.firstVersion)
                    continue;
                const auto carried = registrations.find({component.name, version});
                published.patches.push_back(buildPatch(
                    component, previous, version,
                    carried == registrations.end() ? std::vector<std::string>() : carried->second));
                previous = version;
            }
            components_.push_back(std::move(published));
        }
    }

    // Builds one archive and the entry that describes it. Without a from version it packs the
    // target tree alone, and the version text reads "empty".
    PublishedPatch buildPatch(const ProjectComponent& component, std::optional<size_t> from, size_t to,
                              const std::vector<std::string>& registrations)
    {
        const std::map<size_t, FileTree>& trees = trees_.at(component.name);
        PublishedPatch patch;
        patch.fromVersion = from ? project_.versions[*from] : kEmptyVersion;
        patch.toVersion = project_.versions[to];
        // The size of the whole target tree, not of the archive or of the files that changed.
        patch.v2Size = totalSize(trees.at(to));
        // The same relative path gives the file's place under root_ and its public address. The
        // name holds both versions, as in "core/core_1.0_1.2.zip", so archives of one component do
        // not collide.
        const std::string relative =
            patchesPath_ + "/" + component.name + "/" + component.name + "_" + patch.fromVersion + "_" + patch.toVersion + ".zip";
        ArchiveRequest request;
        request.component = component.name;
        request.fromVersion = patch.fromVersion;
        request.toVersion = patch.toVersion;
        // A null pointer stands for no earlier version. Both pointers lead into trees_, which
        // stays unchanged while archives are built.
        request.from = from ? &trees.at(*from) : nullptr;
        request.to = &trees.at(to);
        request.registrations = registrations;
        request.zipPath = root_ / relative;
        // All archives name the same work directory, which is possible because they are built one
        // after another.
        request.workDirectory = work_ / "archive";
        patch.archive = buildArchive(request, progress_);
        patch.url = options_.baseUrl + "/" + relative;
        summaryLines_.push_back(summaryLine(relative, patch.archive));
        return patch;
    }

    static std::string summaryLine(const std::string& relative, const ArchiveResult& archive)
    {
        std::string line = relative + " " + std::to_string(archive.size) + " bytes:";
        for (const auto& [kind, count] : archive.actions)
            line += " " + kind + " " + std::to_string(count);
        return line;
    }

    // Writes everything but the archives into the new tree. It needs components_ complete, as each
    // definitions file is made from the full list.
    void writeServerFiles()
    {
        const fs::path updater = root_ / updaterPath_;
        // Despite its name this holds the newest version's text, which every definitions file is
        // given as its target.
        const std::string game = project_.versions[published_.back()];
        // The "_0.0" file is made without a current version. The loop below adds one file per
        // published version; withdrawn versions get none.
        writeServerFile(updater / (project_.game + "_0.0.xml"), definitionsXml(std::nullopt, game, offer_, components_));
        for (size_t version : published_)
            writeServerFile(updater / (project_.game + "_" + project_.versions[version] + ".xml"),
                            definitionsXml(Version(utf8ToWide(project_.versions[version])), game, offer_, components_));
        std::string deprecated;
        // Walking the project's list rather than the set keeps the project's order; the set sorts
        // as text and would put 1.10 before 1.9. The file is written even when no version is
        // withdrawn.
        for (const std::string& version : project_.versions)
            if (deprecated_.count(version) != 0)
                deprecated += version + "\n";
        writeServerFile(updater / "deprecated_versions.txt", deprecated);
        std::string filters;
        for (const std::string& pattern : resetFilters_)
            filters += pattern + "\n";
        writeServerFile(updater / "reset_filters_windows.txt", filters);
        writeText(root_ / "games" / "check.txt", "ok\n");
        // readOutput looks for this file in the next run; without it a later publication to the
        // same place would need --replace.
        writeText(root_ / kMarkerFile, kMarkerText);
        if (!updaterFile_.empty()) {
            const fs::path target = root_ / updaterFile_;
            fs::create_directories(target.parent_path());
            fs::copy_file(options_.updater, target);
            // Everyone may read and run the published build, but only its owner may change it.
            fs::permissions(target, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);
            // The signer is used without a test because parseOptions refuses --updater without
            // --sign-key. The copy is signed rather than the source, so the signature covers the
            // bytes that are served.
            writeText(target.string() + kSignatureSuffix,
                      signer_->sign(target, target.filename().string(), offer_.version));
        }
    }

    // A file the updater reads and acts on, signed beside it when there is a
    // key so that an updater trusting nothing unsigned takes it.
    void writeServerFile(const fs::path& path, const std::string& text)
    {
        // The text has to be on disk first, since the signer reads the file by its path.
        writeText(path, text);
        if (signer_)
            writeText(path.string() + kSignatureSuffix,
                      signer_->signServerFile(path, project_.game, serverFileTime_, expires_));
    }

    void printSummary()
    {
        for (const std::string& line : summaryLines_)
            summary_ << "archive " << line << "\n";
        // The count of definitions files is one above the published versions because of the "_0.0"
        // file: two versions make three files.
        summary_ << "published " << project_.game << " " << project_.versions[published_.back()] << ": "
                 << summaryLines_.size() << " archive(s), " << published_.size() + 1
                 << " definitions file(s), into " << out_.string() << "\n";
        printBuildSettings();
    }

    // The build settings Vantor's built-in address is made of, when that
    // address is this publication's: VANTOR_DOWNLOAD_SCHEME "://"
    // VANTOR_DOWNLOAD_HOST "/games/" VANTOR_GAME_INTERNAL_NAME "/updater/1.2/".
    std::optional<std::string> downloadSettings() const
    {
        // The built-in address has this path fixed, so another --updater-path cannot be reached by
        // build settings, however plain the host is.
        if (updaterPath_ != "games/" + project_.game + "/updater/1.2")
            return std::nullopt;
        for (const std::string scheme : {"http", "https"}) {
            const std::string prefix = scheme + "://";
            if (options_.baseUrl.rfind(prefix, 0) != 0)
                continue;
            const std::string host = options_.baseUrl.substr(prefix.size());
            // The setting can hold a host with an optional port and nothing more. An address with
            // a path, a query or a user name therefore has no matching settings.
            if (host.empty() || host.find_first_of("/?#@ \t") != std::string::npos)
                return std::nullopt;
            // http is the default scheme, so its setting is left out.
            return (scheme == "https" ? "-DVANTOR_DOWNLOAD_SCHEME=https " : "") + std::string("-DVANTOR_DOWNLOAD_HOST=")
                + host;
        }
        return std::nullopt;
    }

    // The result a publisher acts on, so --quiet keeps it: the definitions
    // are found only by a Vantor built for this address and game name.
    void printBuildSettings()
    {
        // The address is the directory holding the definitions, not one file, and ends in a slash
        // like the built-in one.
        const std::string address = options_.baseUrl + "/" + updaterPath_ + "/";
        const std::string names =
            "-DVANTOR_GAME_INTERNAL_NAME=" + project_.game + " -DVANTOR_GAME_NAME=\"<the name players see>\"";
        summary_ << "Vantor reads " << address << "\n";
        if (const std::optional<std::string> settings = downloadSettings())
            summary_ << "build Vantor with: " << *settings << " " << names << "\n";
        else
            summary_ << "no build setting makes Vantor read this address: build Vantor with " << names
                     << " and its UPDATE_URL changed to the address above\n";
    }

    // Held by reference, so the caller's options and stream must outlive the object; publish meets
    // this by finishing the run before it returns.
    const PublishOptions& options_;
    std::ostream& summary_;
    Progress progress_;
    fs::path releases_;
    fs::path out_;
    // The new tree being filled, not the target: steps that write published files use this, and
    // out_ is touched only by the replacement.
    fs::path root_;
    fs::path work_;
    ReleaseProject project_;
    std::string updaterPath_;
    std::string patchesPath_;
    std::set<std::string> deprecated_;
    // Ascending indexes into project_.versions, without the withdrawn ones.
    std::vector<size_t> published_;
    std::vector<std::string> resetFilters_;
    UpdaterOffer offer_;
    std::string updaterFile_;
    // Empty without --sign-key; signing steps then do nothing, and no signature files are written.
    std::optional<MinisignSigner> signer_;
    uint64_t serverFileTime_ = 0;
    // Empty without --expires-days, in which case signed server files name no end of trust.
    std::optional<uint64_t> expires_;
    // Filled by the scan, extended by signPrograms and only read after that.
    Trees trees_;
    std::vector<PublishedComponent> components_;
    // Gathered while archives are built but printed after the replacement, so a run that fails
    // before then reports no archive as published.
    std::vector<std::string> summaryLines_;
};

} // namespace

void publish(const PublishOptions& options, std::ostream& summary)
{
    // The object lives for this one call, so nothing carries over from one publication to the
    // next.
    Publication(options, summary).run();
}

} // namespace Vantor::publish
