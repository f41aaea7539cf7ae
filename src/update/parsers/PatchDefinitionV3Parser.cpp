/*
 * Reads the format that keeps game data under a project element, reusing the inherited readers for
 * the updater and the components. Control goes from parse to parseProject, which takes the
 * version, then the translated names from meta, then the components from updates. All of them
 * write into the one definition created by parse, which is returned only if every step succeeded.
 * The translated names come first, so they are registered under component names that
 * parseComponents has not registered yet.
 */
#include "update/parsers/PatchDefinitionV3Parser.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "update/PatchDefinition.h"
#include "update/parsers/XmlHelpers.h"

#include <boost/thread/thread.hpp>

#include <tinyxml2.h>

namespace Vantor {

namespace xml = PatchDefinitionXmlHelpers;

// The parse of the base class is not virtual, so this one hides it instead of overriding it. It
// has to be called on a PatchDefinitionV3Parser itself; a call through a base reference would look
// for a game element.
std::shared_ptr<PatchDefinition> PatchDefinitionV3Parser::parse(const tinyxml2::XMLElement* root)
{
    const tinyxml2::XMLElement* updater = root->FirstChildElement("updater");
    if (!updater) {
        LOG_ERROR(L"Malformed XML : no UPDATER_ELEMENT");
        return nullptr;
    }
    const tinyxml2::XMLElement* project = root->FirstChildElement("project");
    if (!project) {
        LOG_ERROR(L"Malformed XML : no PROJECT_ELEMENT");
        return nullptr;
    }
    auto definition = std::make_shared<PatchDefinition>();
    if (!parseUpdater(updater, *definition) || !parseProject(project, *definition))
        return nullptr;
    return definition;
}

// Version, meta and updates are all required, and both sections are located before either is read,
// so a missing updates element is reported without registering any translation.
bool PatchDefinitionV3Parser::parseProject(const tinyxml2::XMLElement* projectElement, PatchDefinition& definition)
{
    boost::this_thread::interruption_point();
    const tinyxml2::XMLElement* version = projectElement->FirstChildElement("version");
    if (!version) {
        LOG_ERROR(L"Malformed Xml : no '%s' child for element '%s'", std::wstring(L"version"),
                  utf8ToWide(projectElement->Name()));
        return false;
    }
    definition.setGameVersion(Version(xml::elementText(version)));
    const tinyxml2::XMLElement* meta = projectElement->FirstChildElement("meta");
    if (!meta) {
        LOG_ERROR(L"Malformed Xml : no PROJECT_META_ELEMENT");
        return false;
    }
    const tinyxml2::XMLElement* updates = projectElement->FirstChildElement("updates");
    if (!updates) {
        LOG_ERROR(L"Malformed Xml : no PROJECT_UPDATES_ELEMENT");
        return false;
    }
    // The order is fixed by the short circuit: when the translations fail, the components are not
    // read at all.
    return parseMetaComponents(meta, definition) && parseComponents(updates, definition);
}

// Handles one tr element per language. A missing name, lang or translation attribute fails the
// file, while a component without tr children is accepted and registers nothing.
bool PatchDefinitionV3Parser::parseMetaComponents(const tinyxml2::XMLElement* metaElement, PatchDefinition& definition)
{
    const tinyxml2::XMLElement* components = metaElement->FirstChildElement("components");
    if (!components) {
        LOG_ERROR(L"Malformed Xml : no PROJECT_META_COMPONENTS_ELEMENT");
        return false;
    }
    for (const tinyxml2::XMLElement* component = components->FirstChildElement("component"); component;
         component = component->NextSiblingElement("component")) {
        boost::this_thread::interruption_point();
        std::wstring name;
        if (!xml::readAttribute(component, "name", name, std::wstring())) {
            LOG_ERROR(L"Malformed Xml : component doesn't have a name in META_COMPONENTS");
            return false;
        }
        for (const tinyxml2::XMLElement* tr = component->FirstChildElement("tr"); tr;
             tr = tr->NextSiblingElement("tr")) {
            std::wstring language;
            if (!xml::readAttribute(tr, "lang", language, std::wstring())) {
                LOG_ERROR(L"Malformed XML : unable to read language name for translation in component %s", name);
                return false;
            }
            std::string encoded;
            if (!xml::readAttribute(tr, "translation", encoded, std::string())) {
                LOG_ERROR(L"Malformed XML : unable to read translation in %s for component %s", language, name);
                return false;
            }
            // The attribute carries Base64 of UTF-8 bytes, hence two conversions: "SmV1" becomes
            // the bytes of "Jeu", which are then widened. That is why it is read as a narrow
            // string above.
            const std::wstring text = utf8ToWide(xml::decodeBase64(encoded));
            // Asked for inside the loop, once per translation, so that a component gets a map only
            // when it has something to put in it.
            const std::shared_ptr<NameTranslationMap> translations = definition.registerNameTranslations(name);
            if (!translations) {
                LOG_ERROR(L"Unable to register componentNameTranslation for component %s", name);
                return false;
            }
            if (!translations->addTranslation(language, text))
                LOG_ERROR(L"Error while registering translation '%s' in component %s for language %s", text, name,
                          language);
        }
    }
    return true;
}

} // namespace Vantor
