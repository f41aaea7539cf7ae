/*
 * Takes the text of a definitions file back to UTF-8, lets tinyxml2 build a tree from it and hands
 * the root to the reader chosen by its version attribute. The tree lives only as long as the call,
 * so a reader must copy whatever the definition keeps. Failures found here are logged and give
 * null; a null from the reader is passed on unchanged.
 */
#include "update/parsers/PatchDefinitionParser.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "update/PatchDefinition.h"
#include "update/parsers/PatchDefinitionV3Parser.h"
#include "update/parsers/XmlHelpers.h"

#include <tinyxml2.h>

namespace Vantor {

PatchDefinitionParser::PatchDefinitionParser(std::string systemName) : systemName_(std::move(systemName)) {}

std::shared_ptr<PatchDefinition> PatchDefinitionParser::parse(const std::wstring& text) const
{
    const std::string utf8 = wideToUtf8(text);
    tinyxml2::XMLDocument document;
    if (document.Parse(utf8.data(), utf8.size()) != tinyxml2::XML_SUCCESS) {
        LOG_ERROR(L"Unable to parse XML data ");
        LOG_ERROR(L"%s", utf8ToWide(document.ErrorStr() ? document.ErrorStr() : ""));
        return nullptr;
    }

    const tinyxml2::XMLElement* root = document.FirstChildElement("update");
    if (!root) {
        LOG_ERROR(L"Malformed XML : root is not an 'update' element");
        return nullptr;
    }
    Version format;
    // Any text converts to a Version, so this fails only when the attribute is absent; an odd
    // value falls through to the unsupported format error below.
    if (!PatchDefinitionXmlHelpers::readAttribute(root, "version", format, Version())) {
        LOG_ERROR(L"Malformed Xml : No version attribute in root node");
        return nullptr;
    }
    if (format == Version(L"1.1"))
        return PatchDefinitionV2Parser(systemName_).parse(root);
    if (format == Version(L"1.2"))
        return PatchDefinitionV3Parser(systemName_).parse(root);
    LOG_ERROR(L"Malformed Xml : Format %s not supported", format.toString());
    return nullptr;
}

} // namespace Vantor
