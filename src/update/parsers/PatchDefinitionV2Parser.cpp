/*
 * Walks the XML tree from the root downwards and fills one PatchDefinition on the way: first the
 * updater build for systemName_, then the game version, then the components with their patches and
 * archives. The steps return false at the first required piece that is missing or refused, and
 * that false travels up to parse, which drops the half-filled definition. Components are
 * registered before their patches, which refer to them by name. Interruption points along the walk
 * let a long file be abandoned.
 */
#include "update/parsers/PatchDefinitionV2Parser.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "update/PatchDefinition.h"
#include "update/parsers/XmlHelpers.h"

#include <vantor/BuildSettings.h>

#include <boost/thread/thread.hpp>

#include <tinyxml2.h>

namespace Vantor {

namespace xml = PatchDefinitionXmlHelpers;

namespace {

// Cuts whitespace at both ends and keeps it inside: for " a b " first is 1 and the last kept index
// 3, so three characters remain, "a b". Text of whitespace alone gives an empty string, and the
// early return keeps npos out of substr.
std::wstring trimmed(const std::wstring& text)
{
    const wchar_t* const whitespace = L" \t\r\n\v\f";
    const size_t first = text.find_first_not_of(whitespace);
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

void logMissingChild(const char* child, const tinyxml2::XMLElement* element)
{
    LOG_ERROR(L"Malformed Xml : no '%s' child for element '%s'", utf8ToWide(child), utf8ToWide(element->Name()));
}

} // namespace

std::string PatchDefinitionV2Parser::hostSystemName() { return VANTOR_SYSTEM_NAME; }

PatchDefinitionV2Parser::PatchDefinitionV2Parser(std::string systemName) : systemName_(std::move(systemName)) {}

PatchDefinitionV2Parser::~PatchDefinitionV2Parser() = default;

// Both sections are looked up before anything is built. The definition is handed out only after
// both readers succeed, so callers need not check it for gaps left by a failed read.
std::shared_ptr<PatchDefinition> PatchDefinitionV2Parser::parse(const tinyxml2::XMLElement* root)
{
    const tinyxml2::XMLElement* updater = root->FirstChildElement("updater");
    if (!updater) {
        LOG_ERROR(L"Malformed XML : no UPDATER_ELEMENT");
        return nullptr;
    }
    const tinyxml2::XMLElement* game = root->FirstChildElement("game");
    if (!game) {
        LOG_ERROR(L"Malformed XML : no GAME_ELEMENT");
        return nullptr;
    }
    auto definition = std::make_shared<PatchDefinition>();
    if (!parseUpdater(updater, *definition) || !parseGame(game, *definition))
        return nullptr;
    return definition;
}

// The version is stored before the url is read, so a false result can leave the definition half
// set; the caller has to discard it.
bool PatchDefinitionV2Parser::parseUpdater(const tinyxml2::XMLElement* updaterElement, PatchDefinition& definition)
{
    const tinyxml2::XMLElement* binaries = updaterElement->FirstChildElement("binaries");
    if (!binaries) {
        logMissingChild("binaries", updaterElement);
        return false;
    }
    const tinyxml2::XMLElement* binary = binaries->FirstChildElement("binary");
    // The two-argument Attribute matches name and value exactly, case included. A binary without
    // an os attribute is therefore passed over, unlike a file element in parsePatch, and the first
    // match wins when several name the same system.
    while (binary && !binary->Attribute("os", systemName_.c_str()))
        binary = binary->NextSiblingElement("binary");
    if (!binary) {
        LOG_ERROR(L"Malformed Xml : no binary found for system %s", utf8ToWide(systemName_));
        return false;
    }

    Version version;
    if (!xml::readAttribute(binary, "version", version, Version()))
        return false;
    definition.setUpdaterVersion(version);
    std::wstring url;
    if (!xml::readAttribute(binary, "url", url, std::wstring()))
        return false;
    definition.setUpdaterUrl(url);
    return true;
}

bool PatchDefinitionV2Parser::parseGame(const tinyxml2::XMLElement* gameElement, PatchDefinition& definition)
{
    // An interruption leaves here as an exception; the shared_ptr held by parse then frees the
    // partly filled definition.
    boost::this_thread::interruption_point();
    const tinyxml2::XMLElement* version = gameElement->FirstChildElement("version");
    if (!version) {
        logMissingChild("version", gameElement);
        return false;
    }
    // The version element must exist but may be empty: elementText then gives an empty string, and
    // Version is built from that.
    definition.setGameVersion(Version(xml::elementText(version)));
    const tinyxml2::XMLElement* components = gameElement->FirstChildElement("components");
    if (!components) {
        logMissingChild("components", gameElement);
        return false;
    }
    return parseComponents(components, definition);
}

// An element without component children is accepted and registers nothing. One bad component or
// patch ends the whole read, as no entry is skipped on error.
bool PatchDefinitionV2Parser::parseComponents(const tinyxml2::XMLElement* parentElement, PatchDefinition& definition)
{
    for (const tinyxml2::XMLElement* component = parentElement->FirstChildElement("component"); component;
         component = component->NextSiblingElement("component")) {
        boost::this_thread::interruption_point();
        std::wstring name;
        bool optional = false;
        // Both attributes are required. The optional flag has to be spelled out as true or false,
        // so a component that leaves it out, or says "yes", fails the file.
        if (!xml::readAttribute(component, "name", name, std::wstring()) ||
            !xml::readAttribute(component, "optional", optional, false))
            return false;
        std::wstring condition;
        // Asking first keeps the warning of readAttribute out of the log for the common case of no
        // condition. A condition of blanks alone is trimmed to nothing and registered just like an
        // absent one.
        if (xml::hasAttribute(component, "condition")) {
            xml::readAttribute(component, "condition", condition, std::wstring());
            condition = trimmed(condition);
        }

        if (!definition.registerComponent(name, optional, !condition.empty(), condition)) {
            LOG_ERROR(L"Error while registering component %s", name);
            return false;
        }
        for (const tinyxml2::XMLElement* patch = component->FirstChildElement("patch"); patch;
             patch = patch->NextSiblingElement("patch"))
            if (!parsePatch(patch, name, definition))
                return false;
    }
    return true;
}

// The component called componentName must already be registered by parseComponents. The patch is
// registered before its archives are read, so a bad archive leaves it in the definition, which
// parse then drops.
bool PatchDefinitionV2Parser::parsePatch(const tinyxml2::XMLElement* patchElement, const std::wstring& componentName,
                                         PatchDefinition& definition)
{
    boost::this_thread::interruption_point();
    Version from;
    Version to;
    if (!xml::readAttribute(patchElement, "v1", from, Version()) ||
        !xml::readAttribute(patchElement, "v2", to, Version()))
        return false;
    uint64_t v2Size = 0;
    // The size may be absent, and the result of the read is ignored on purpose: a value such as
    // "12k" logs a warning and counts as 0, without failing the patch.
    if (xml::hasAttribute(patchElement, "v2Size"))
        xml::readAttribute(patchElement, "v2Size", v2Size, uint64_t{0});

    const std::shared_ptr<ComponentPatchDefinition> patch =
        definition.registerComponentPatch(componentName, from, to, v2Size);
    if (!patch) {
        LOG_ERROR(L"Unable to register componentPatchDefinition");
        return false;
    }

    for (const tinyxml2::XMLElement* file = patchElement->FirstChildElement("file"); file;
         file = file->NextSiblingElement("file")) {
        boost::this_thread::interruption_point();
        // A file without os applies to every system. One for another system is skipped before its
        // other attributes are looked at, so errors in them do not fail the read here.
        const char* os = file->Attribute("os");
        if (os && systemName_ != os)
            continue;
        PatchArchive archive;
        std::string crc;
        // The three numbers must fit 32 bits: a size of 4294967296 does not convert and fails the
        // whole definition. The crc is fetched as text because the numeric readers accept decimal
        // digits only.
        if (!xml::readAttribute(file, "crc", crc, std::string()) ||
            !xml::readAttribute(file, "size", archive.size, uint32_t{0}) ||
            !xml::readAttribute(file, "uncompressedSize", archive.uncompressedSize, uint32_t{0}) ||
            !xml::readAttribute(file, "entries", archive.entries, uint32_t{0}))
            return false;
        archive.crc = xml::parseHexadecimal(crc);
        // Optional: what vouches for the archive where updates are signed.
        if (const char* sha256 = file->Attribute("sha256"))
            archive.sha256 = sha256;
        // Paths are appended in document order, and a file without any is still added, with an
        // empty list.
        for (const tinyxml2::XMLElement* path = file->FirstChildElement("path"); path;
             path = path->NextSiblingElement("path"))
            archive.paths.push_back(xml::elementText(path));
        patch->addArchive(archive);
    }
    return true;
}

} // namespace Vantor
