#pragma once

#include "support/MinisignKey.h"

#include "support/TestSandbox.h"

#include <boost/filesystem/path.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Vantor::test {

// A release tree for vantor-publish, written file by file into a sandbox.
class ReleaseTree {
public:
    explicit ReleaseTree(boost::filesystem::path root) : root_(std::move(root)) {}

    const boost::filesystem::path& root() const { return root_; }
    // project.xml with these versions and component elements (inner XML).
    void writeProject(const std::string& versions, const std::string& components, const std::string& game = "kelto2");
    // A file of one component at one version.
    boost::filesystem::path write(const std::string& component, const std::string& version, const std::string& name,
                                  const std::string& content, bool executable = false);
    // The same file in every listed version.
    void writeEverywhere(const std::string& component, const std::vector<std::string>& versions,
                         const std::string& name, const std::string& content);

private:
    boost::filesystem::path root_;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end with its output and error streams captured.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment = {});


RunResult runPublisher(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment = {});

// Installs or updates the game in directory game the way the updater does,
// against the definitions below updateUrl; true when it ended installed.
bool runInstallation(const boost::filesystem::path& game, const std::string& updateUrl, std::string* log = nullptr);

// The same, killed with SIGKILL at the given progress report (0: never);
// the installation's exit status, and on success how many reports it made.
RunResult runKilledInstallation(const boost::filesystem::path& game, const std::string& updateUrl, long killAfter);

// Copies a directory tree (files and directories only).
void copyTree(const boost::filesystem::path& from, const boost::filesystem::path& to);

// Every file below a directory with its bytes, by '/'-separated name; the
// updater's own files are left out of an installation's snapshot.
using Files = std::map<std::string, std::string>;
Files snapshot(const boost::filesystem::path& directory, bool installation = false);

// What the archive's manifest asks for: its "file" elements' action and
// main name ("nameTo", "name", "source"), in order.
struct ManifestLine {
    std::string action;
    std::string name;
};
std::vector<ManifestLine> manifestOf(const boost::filesystem::path& zip);

// The text of one entry of a zip archive, read with the updater's extraction.
std::string zipEntry(const boost::filesystem::path& zip, const std::string& name);

} // namespace Vantor::test
