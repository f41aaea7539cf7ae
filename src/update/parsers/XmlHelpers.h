#pragma once

#include "core/Version.h"
#include "xml/EncodedText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tinyxml2 {
class XMLElement;
}

namespace Vantor::PatchDefinitionXmlHelpers {

// Every readAttribute works alike: when the attribute is missing or its text
// does not convert, out receives defaultValue, a warning names the element
// and the attribute, and the result is false.

// UTF-8 decoded.
bool readAttribute(const tinyxml2::XMLElement* element, const char* name, std::wstring& out,
                   const std::wstring& defaultValue);
bool readAttribute(const tinyxml2::XMLElement* element, const char* name, std::string& out,
                   const std::string& defaultValue);
// Any text converts, as Version reads leniently.
bool readAttribute(const tinyxml2::XMLElement* element, const char* name, Version& out, const Version& defaultValue);
// "true" or "false", in any letter case.
bool readAttribute(const tinyxml2::XMLElement* element, const char* name, bool& out, bool defaultValue);
// Decimal digits only, within the type's range: a sign, a space or an
// overflowing value does not convert.
bool readAttribute(const tinyxml2::XMLElement* element, const char* name, uint32_t& out, uint32_t defaultValue);
bool readAttribute(const tinyxml2::XMLElement* element, const char* name, uint64_t& out, uint64_t defaultValue);

bool hasAttribute(const tinyxml2::XMLElement* element, const char* name);

// The element's text, UTF-8 decoded; empty when it has none.
std::wstring elementText(const tinyxml2::XMLElement* element);

// The encoded values every XML reader shares.
using EncodedText::decodeBase64;
using EncodedText::parseHexadecimal;

} // namespace Vantor::PatchDefinitionXmlHelpers
