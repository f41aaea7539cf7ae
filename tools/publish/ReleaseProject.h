#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <utility>
#include <vector>

namespace Vantor::publish {

struct ProjectComponent {
    std::string name;
    bool optional = false;
    std::string condition;
    std::vector<std::pair<std::string, std::string>> names; // language code, UTF-8 display name
    size_t firstVersion = 0; // index into the project's versions: the first, or its since attribute
    int line = 0; // of its element in project.xml
};

// The project described by "<releases>/project.xml" and the release
// directories found beside it.
struct ReleaseProject {
    std::string game;
    std::vector<std::string> versions; // in release order, as the program writes them
    std::vector<std::string> versionDirectories; // as project.xml writes them
    std::vector<ProjectComponent> components;

    boost::filesystem::path releaseDirectory(const boost::filesystem::path& releases, const ProjectComponent& component,
                                             size_t version) const;
};

// Reads and checks the project: a bad-input error, at its line in
// project.xml, for a file that is missing or not XML, an element or
// attribute the publisher does not read, a bad name, versions that are not
// strictly increasing, a condition that is not one comparison of lang with a
// language code Vantor knows, a release directory that no component or
// version claims, and a component without a directory for one of its
// versions (from its first one, or since="..." on).
ReleaseProject loadProject(const boost::filesystem::path& releases);

// True for names usable as a file name element and in addresses.
bool isPlainName(const std::string& name);

// The version as the updater writes it (and asks for it), or a bad-input
// error when it is not a dotted number.
std::string canonicalVersion(const std::string& text);

} // namespace Vantor::publish
