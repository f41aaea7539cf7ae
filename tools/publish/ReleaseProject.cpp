#include "ReleaseProject.h"

#include "PublishError.h"
#include "core/TextConversion.h"
#include "core/Version.h"

#include <boost/filesystem/operations.hpp>

#include <tinyxml2.h>

#include <set>
#include <sstream>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

const char* const kProjectFile = "project.xml";

std::string attribute(const tinyxml2::XMLElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    return value != nullptr ? value : "";
}

ProjectComponent readComponent(const tinyxml2::XMLElement& element)
{
    ProjectComponent component;
    component.name = attribute(element, "name");
    if (!isPlainName(component.name))
        throw badInput("project.xml: component name \"" + component.name +
                       "\" must be letters, digits, '_', '-' or '.', not starting with '.'");
    const std::string optional = attribute(element, "optional");
    if (optional != "true" && optional != "false" && !optional.empty())
        throw badInput("project.xml: component " + component.name + ": optional must be \"true\" or \"false\"");
    component.optional = optional == "true";
    component.condition = attribute(element, "condition");
    for (const tinyxml2::XMLElement* name = element.FirstChildElement("name"); name != nullptr;
         name = name->NextSiblingElement("name")) {
        const std::string lang = attribute(*name, "lang");
        const char* text = name->GetText();
        if (lang.empty() || text == nullptr)
            throw badInput("project.xml: component " + component.name + ": a name needs lang and a text");
        component.names.emplace_back(lang, text);
    }
    return component;
}

void readVersions(const std::string& list, ReleaseProject& project)
{
    std::vector<std::string>& versions = project.versions;
    std::istringstream words(list);
    for (std::string word; words >> word;) {
        const std::string version = canonicalVersion(word);
        if (!versions.empty()) {
            const Version previous(utf8ToWide(versions.back()));
            const Version current(utf8ToWide(version));
            if (current == previous)
                throw badInput("project.xml: version " + word + " is listed twice");
            if (!(current > previous))
                throw badInput("project.xml: version " + word + " does not follow " + versions.back() +
                               ": versions must be listed in increasing order");
        }
        versions.push_back(version);
        project.versionDirectories.push_back(word);
    }
    if (versions.empty())
        throw badInput("project.xml: the project lists no versions");
}

void findVersions(const fs::path& releases, const ReleaseProject& project, ProjectComponent& component)
{
    bool found = false;
    for (size_t i = 0; i < project.versions.size(); ++i) {
        const bool present = fs::is_directory(project.releaseDirectory(releases, component, i));
        if (present && !found) {
            found = true;
            component.firstVersion = i;
        } else if (!present && found) {
            throw badInput("release of component " + component.name + " for version " + project.versions[i] +
                           " is missing: expected directory " +
                           project.releaseDirectory(releases, component, i).string());
        }
    }
    if (!found)
        throw badInput("component " + component.name + " has no release directory under " +
                       (releases / component.name).string());
}

} // namespace

bool isPlainName(const std::string& name)
{
    if (name.empty() || name.front() == '.')
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

std::string canonicalVersion(const std::string& text)
{
    bool digit = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool isDigit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (!isDigit && (text[i] != '.' || !digit))
            throw badInput("\"" + text + "\" is not a version (numbers separated by dots)");
        digit = isDigit;
    }
    if (!digit || text.size() > 40)
        throw badInput("\"" + text + "\" is not a version (numbers separated by dots)");
    const Version version(utf8ToWide(text));
    if (version.isEmpty())
        throw badInput("version " + text + " is the empty version, which stands for nothing installed");
    return wideToUtf8(version.toString());
}

fs::path ReleaseProject::releaseDirectory(const fs::path& releases, const ProjectComponent& component,
                                          size_t version) const
{
    return releases / component.name / versionDirectories[version];
}

ReleaseProject loadProject(const fs::path& releases)
{
    const fs::path file = releases / kProjectFile;
    if (!fs::is_regular_file(file))
        throw badInput("no project file " + file.string());
    tinyxml2::XMLDocument document;
    if (document.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS)
        throw badInput("cannot read " + file.string() + ": " + (document.ErrorStr() ? document.ErrorStr() : ""));
    const tinyxml2::XMLElement* root = document.FirstChildElement("project");
    if (root == nullptr)
        throw badInput(file.string() + ": the root element must be <project>");

    ReleaseProject project;
    project.game = attribute(*root, "game");
    if (!isPlainName(project.game))
        throw badInput("project.xml: game name \"" + project.game + "\" must be letters, digits, '_', '-' or '.'");
    readVersions(attribute(*root, "versions"), project);
    std::set<std::string> names;
    for (const tinyxml2::XMLElement* element = root->FirstChildElement("component"); element != nullptr;
         element = element->NextSiblingElement("component")) {
        ProjectComponent component = readComponent(*element);
        if (!names.insert(component.name).second)
            throw badInput("project.xml: component " + component.name + " is described twice");
        findVersions(releases, project, component);
        project.components.push_back(std::move(component));
    }
    if (project.components.empty())
        throw badInput("project.xml: the project has no component");
    return project;
}

} // namespace Vantor::publish
