/*
 * Turns the project file of a releases directory into a ReleaseProject and checks it against the
 * directories on disk, stopping at the first problem with an error that names the file and, where
 * possible, the line. The XML is parsed and schema-checked first, then the game name, the versions
 * and the components are read, and only then is the disk compared in both directions: directories
 * nobody described, then described releases with no directory. Versions must be read before
 * components, because a component stores its first version as an index into them. The project
 * keeps two parallel lists, canonical versions and their spelling as written, and directories are
 * looked up by the written one.
 */
#include "ReleaseProject.h"

#include "LanguageCondition.h"
#include "ProjectSchema.h"
#include "PublishError.h"
#include "XmlErrorText.h"
#include "core/TextConversion.h"
#include "core/Version.h"
#include "platform/FileStreams.h"

#include <boost/filesystem/operations.hpp>

#include <tinyxml2.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

const char* const kProjectFile = "project.xml";

// A missing attribute and an empty one both come back as "", so callers that must tell them apart
// ask FindAttribute themselves, as for since and condition.
std::string attribute(const tinyxml2::XMLElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    return value != nullptr ? value : "";
}

// The line of an attribute, or of its element when it is missing: where
// the publisher has to write.
int lineOf(const tinyxml2::XMLElement& element, const char* name)
{
    const tinyxml2::XMLAttribute* found = element.FindAttribute(name);
    return found != nullptr ? found->GetLineNum() : element.GetLineNum();
}

std::string listed(const std::vector<std::string>& words)
{
    std::string list;
    for (const std::string& word : words)
        list += (list.empty() ? "" : ", ") + word;
    return list;
}

// Appends the names in document order. The component's own name must already be set, since the
// messages quote it; a component without name elements keeps an empty list.
void readNames(const tinyxml2::XMLElement& element, ProjectComponent& component, const std::string& file)
{
    for (const tinyxml2::XMLElement* name = element.FirstChildElement("name"); name != nullptr;
         name = name->NextSiblingElement("name")) {
        const std::string lang = attribute(*name, "lang");
        const char* text = name->GetText();
        // GetText gives null for an element without text, such as <name lang="en"/>, so this test
        // also guards the copy into names below.
        if (lang.empty() || text == nullptr)
            throw badInputAt(file, name->GetLineNum(),
                             "component " + component.name + ": a name needs lang and a text: write <name lang=\"en\">"
                             "...</name>");
        if (const std::string problem = languageCodeProblem(lang); !problem.empty())
            throw badInputAt(file, lineOf(*name, "lang"), "name lang=" + problem);
        component.names.emplace_back(lang, text);
    }
}

// The first version of a component: the first of the project's, or the one
// its since attribute names, written as in versions.
size_t sinceVersion(const tinyxml2::XMLElement& element, const ReleaseProject& project, const std::string& file)
{
    const tinyxml2::XMLAttribute* since = element.FindAttribute("since");
    // Versions are matched by their spelling, not their value: with versions="1.0 1.1",
    // since="1.1" gives 1, while since="1.1.0" is refused. An empty since="" is refused too,
    // because it is present but matches no word.
    if (since == nullptr)
        return 0;
    const std::vector<std::string>& written = project.versionDirectories;
    const auto found = std::find(written.begin(), written.end(), std::string(since->Value()));
    if (found == written.end())
        throw badInputAt(file, since->GetLineNum(),
                         "since=\"" + std::string(since->Value()) +
                             "\" is not one of the project's versions: write one of " + listed(written));
    return static_cast<size_t>(found - written.begin());
}

// Needs the project's versions already read, for since. It looks only at the XML; whether the
// directories exist is checked once all components are known.
ProjectComponent readComponent(const tinyxml2::XMLElement& element, const ReleaseProject& project,
                               const std::string& file)
{
    ProjectComponent component;
    component.line = element.GetLineNum();
    component.name = attribute(element, "name");
    // The name becomes a directory below the releases, so separators and names such as ".." must
    // not get through.
    if (!isPlainName(component.name))
        throw badInputAt(file, lineOf(element, "name"),
                         "component name \"" + component.name +
                             "\" must be letters, digits, '_', '-' or '.', not starting with '.'");
    // Missing or empty counts as false; other spellings, such as "True" or "1", are refused rather
    // than silently read as false.
    const std::string optional = attribute(element, "optional");
    if (optional != "true" && optional != "false" && !optional.empty())
        throw badInputAt(file, lineOf(element, "optional"),
                         "component " + component.name + ": optional must be \"true\" or \"false\"");
    component.optional = optional == "true";
    component.condition = attribute(element, "condition");
    // A component without the attribute keeps an empty condition unchecked; a condition that is
    // written, even as "", has to pass conditionProblem.
    if (element.FindAttribute("condition") != nullptr) {
        if (const std::string problem = conditionProblem(component.condition); !problem.empty())
            throw badInputAt(file, lineOf(element, "condition"), "component " + component.name + ": " + problem);
    }
    component.firstVersion = sinceVersion(element, project, file);
    readNames(element, component, file);
    return component;
}

// Splits the attribute at whitespace and fills versions and versionDirectories in step, so that
// one index serves both.
void readVersions(const tinyxml2::XMLElement& root, ReleaseProject& project, const std::string& file)
{
    const int line = lineOf(root, "versions");
    std::vector<std::string>& versions = project.versions;
    std::istringstream words(attribute(root, "versions"));
    for (std::string word; words >> word;) {
        std::string version;
        try {
            version = canonicalVersion(word);
        } catch (const PublishError& error) {
            // canonicalVersion knows only the text, so its error is thrown again here with the
            // file and line added.
            throw badInputAt(file, line, error.what());
        }
        // Comparing with the last version is enough, as the list before it is already strictly
        // increasing. The comparison uses Version, since as plain text "1.10" would sort before
        // "1.9". In "1.0 1.1 1.0" the repeat is reported as out of order, not as listed twice.
        if (!versions.empty()) {
            const Version previous(utf8ToWide(versions.back()));
            const Version current(utf8ToWide(version));
            if (current == previous)
                throw badInputAt(file, line, "version " + word + " is listed twice");
            if (!(current > previous))
                throw badInputAt(file, line,
                                 "version " + word + " does not follow " + versions.back() +
                                     ": versions must be listed in increasing order");
        }
        versions.push_back(version);
        project.versionDirectories.push_back(word);
    }
    // Reached for a missing attribute as well as a blank one. Later code relies on at least one
    // version, because a component without since starts at index 0.
    if (versions.empty())
        throw badInputAt(file, line, "the project lists no versions: write versions=\"1.0 1.1\"");
}

// A component ships from its first version on, in every version after it.
void findVersions(const fs::path& releases, const ReleaseProject& project, const ProjectComponent& component,
                  const std::string& file)
{
    // Finds the first version with a directory and refuses a gap after it. With versions 1.0, 1.1
    // and 1.2 and no since, directories 1.0 and 1.2 fail in the loop at 1.1, while 1.1 and 1.2
    // pass the loop with firstPresent 1 and fail at the end, with since="1.1" suggested.
    std::optional<size_t> firstPresent;
    for (size_t i = component.firstVersion; i < project.versions.size(); ++i) {
        const fs::path directory = project.releaseDirectory(releases, component, i);
        const bool present = fs::is_directory(directory);
        if (present && !firstPresent)
            firstPresent = i;
        else if (!present && firstPresent)
            throw badInputAt(file, component.line,
                             "release of component " + component.name + " for version " + project.versions[i] +
                                 " is missing: create the directory " + directory.string());
    }
    // Has to come before firstPresent is dereferenced below.
    if (!firstPresent)
        throw badInputAt(file, component.line,
                         "component " + component.name + " has no release directory under " +
                             (releases / component.name).string() + ": create " +
                             project.releaseDirectory(releases, component, component.firstVersion).string());
    if (*firstPresent != component.firstVersion) {
        const std::string& start = project.versionDirectories[*firstPresent];
        throw badInputAt(file, component.line,
                         "component " + component.name + " has no directory for its first version " +
                             project.versionDirectories[component.firstVersion] + ": write since=\"" + start +
                             "\" if it starts with " + start + ", or create the directory " +
                             project.releaseDirectory(releases, component, component.firstVersion).string());
    }
}

// The names of the directories in a directory, sorted so that the same tree
// always gives the same message. Names starting with '.' are left out: they
// belong to version control, editors and file managers, never to a release.
std::vector<std::string> visibleDirectories(const fs::path& directory)
{
    std::vector<std::string> names;
    for (fs::directory_iterator it(directory), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        // Asking the entry's status follows symbolic links, so a link to a directory counts as a
        // directory.
        if (name.front() != '.' && fs::is_directory(it->status()))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Refuses a release directory the project does not describe: a misspelt
// component or version name would otherwise leave a release out of the
// publication without a word. Files beside the directories are left alone.
void checkClaimed(const fs::path& releases, const ReleaseProject& project, const tinyxml2::XMLElement& root,
                  const std::string& file)
{
    const auto componentNamed = [&](const std::string& name) {
        return std::find_if(project.components.begin(), project.components.end(),
                            [&](const ProjectComponent& component) { return component.name == name; });
    };
    for (const std::string& name : visibleDirectories(releases))
        if (componentNamed(name) == project.components.end())
            throw badInputAt(file, root.GetLineNum(),
                             "directory " + (releases / name).string() + " belongs to no component: add <component "
                             "name=\"" + name + "\"> or remove the directory");
    const std::vector<std::string>& written = project.versionDirectories;
    for (const ProjectComponent& component : project.components) {
        // Listing a missing directory would throw a filesystem error; findVersions reports this
        // case afterwards with a message that says what to create.
        if (!fs::is_directory(releases / component.name))
            continue;
        for (const std::string& name : visibleDirectories(releases / component.name)) {
            const fs::path directory = releases / component.name / name;
            // Compared with the spelling in the project: for versions="1.0" a directory named
            // 1.0.0 is refused.
            const auto version = std::find(written.begin(), written.end(), name);
            if (version == written.end())
                throw badInputAt(file, lineOf(root, "versions"),
                                 "directory " + directory.string() + " is not one of the project's versions (" +
                                     listed(written) + "): add " + name + " to versions or remove the directory");
            // findVersions starts at firstVersion and would never see an earlier directory. With
            // versions="1.0 1.1 1.2" and since="1.1", firstVersion is 1, so directory 1.0 at index
            // 0 is refused and 1.2 at index 2 passes.
            if (static_cast<size_t>(version - written.begin()) < component.firstVersion)
                throw badInputAt(file, component.line,
                                 "directory " + directory.string() + " comes before component " + component.name +
                                     "'s since=\"" + written[component.firstVersion] + "\": write since=\"" + name +
                                     "\" or remove the directory");
        }
    }
}

// Loads the file into the caller's document and returns a reference into it, so the document must
// outlive every use of the root.
const tinyxml2::XMLElement& parsedRoot(tinyxml2::XMLDocument& document, const fs::path& path)
{
    const std::string file = path.string();
    const platform::CFile handle = platform::openCFile(path, "rb");
    // A file that cannot be opened gives a null handle, which is turned into an XML error so that
    // both failures share the reporting below.
    const tinyxml2::XMLError error = handle ? document.LoadFile(handle.get()) : tinyxml2::XML_ERROR_FILE_NOT_FOUND;
    if (error != tinyxml2::XML_SUCCESS) {
        if (document.ErrorLineNum() == 0 && error != tinyxml2::XML_ERROR_EMPTY_DOCUMENT)
            throw badInput("cannot read " + file + ": " + xmlErrorText(error));
        throw badInputAt(file, std::max(1, document.ErrorLineNum()), "cannot read the XML: " + xmlErrorText(error));
    }
    checkProjectSchema(document, file);
    return *document.RootElement();
}

} // namespace

bool isPlainName(const std::string& name)
{
    if (name.empty() || name.front() == '.')
        return false;
    // The cast matters: std::isalnum is undefined for negative values, which a plain char can hold
    // for bytes outside ASCII.
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

// Checks the form by hand before Version sees the text. Here digit tells whether the previous
// character was one, so a dot is allowed only after a digit: ".1" and "1..2" fail in the loop.
std::string canonicalVersion(const std::string& text)
{
    bool digit = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool isDigit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (!isDigit && (text[i] != '.' || !digit))
            throw badInput("\"" + text + "\" is not a version (numbers separated by dots)");
        digit = isDigit;
    }
    // A digit must also come last, which refuses "1." and the empty text. Forty characters still
    // pass, forty-one do not.
    if (!digit || text.size() > 40)
        throw badInput("\"" + text + "\" is not a version (numbers separated by dots)");
    const Version version(utf8ToWide(text));
    if (version.isEmpty())
        throw badInput("version " + text + " is the empty version, which stands for nothing installed");
    // The result is Version's own spelling, which may differ from the text given; this is why
    // readVersions also keeps the word as written for directory names.
    return wideToUtf8(version.toString());
}

// The version is an index and must be below the number of versions. The path is only composed, as
// in releases/base/1.0, and need not exist.
fs::path ReleaseProject::releaseDirectory(const fs::path& releases, const ProjectComponent& component,
                                          size_t version) const
{
    return releases / component.name / versionDirectories[version];
}

ReleaseProject loadProject(const fs::path& releases)
{
    const fs::path path = releases / kProjectFile;
    if (!fs::is_regular_file(path))
        throw badInput("no project file " + path.string());
    const std::string file = path.string();
    // Declared here because root points into it and is still used for line numbers in
    // checkClaimed.
    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement& root = parsedRoot(document, path);

    ReleaseProject project;
    project.game = attribute(root, "game");
    // A missing game attribute arrives as "" and is refused here as well.
    if (!isPlainName(project.game))
        throw badInputAt(file, lineOf(root, "game"),
                         "game name \"" + project.game + "\" must be letters, digits, '_', '-' or '.'");
    readVersions(root, project, file);
    std::set<std::string> names;
    for (const tinyxml2::XMLElement* element = root.FirstChildElement("component"); element != nullptr;
         element = element->NextSiblingElement("component")) {
        ProjectComponent component = readComponent(*element, project, file);
        // insert reports false when the name is already in the set, so the error points at the
        // second description.
        if (!names.insert(component.name).second)
            throw badInputAt(file, component.line, "component " + component.name + " is described twice: keep one");
        project.components.push_back(std::move(component));
    }
    if (project.components.empty())
        throw badInputAt(file, root.GetLineNum(), "the project has no component: write <component name=\"base\"/>");
    // A stray directory first: a misspelt version directory explains the
    // missing one better than the missing one explains itself.
    checkClaimed(releases, project, root, file);
    for (const ProjectComponent& component : project.components)
        findVersions(releases, project, component, file);
    return project;
}

} // namespace Vantor::publish
