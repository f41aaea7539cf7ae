#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

// Reading the attributes of a manifest's "file" elements.
namespace Vantor::ManifestXml {

// UTF-8 decoded; nothing when the attribute is absent.
std::optional<std::wstring> attribute(const tinyxml2::XMLElement& element, const char* name);
// True only for the exact text "true".
bool booleanAttribute(const tinyxml2::XMLElement& element, const char* name);
// Hexadecimal read digit by digit (see PatchDefinitionXmlHelpers); nothing
// when the attribute is absent.
std::optional<uint32_t> hexadecimalAttribute(const tinyxml2::XMLElement& element, const char* name);

} // namespace Vantor::ManifestXml
