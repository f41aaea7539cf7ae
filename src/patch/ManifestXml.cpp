/*
 * Reads attributes of manifest elements as text, flag or number, keeping an absent text or number
 * distinct from a present one.
 */
#include "patch/ManifestXml.h"

#include "core/TextConversion.h"
#include "xml/EncodedText.h"

#include <tinyxml2.h>

#include <cstring>

namespace Vantor::ManifestXml {

std::optional<std::wstring> attribute(const tinyxml2::XMLElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    if (value == nullptr)
        return std::nullopt;
    return utf8ToWide(value);
}

// Absent, "True" and "1" all give false, so a caller cannot tell a missing flag from one switched
// off.
bool booleanAttribute(const tinyxml2::XMLElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    return value != nullptr && std::strcmp(value, "true") == 0;
}

std::optional<uint32_t> hexadecimalAttribute(const tinyxml2::XMLElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    if (value == nullptr)
        return std::nullopt;
    return EncodedText::parseHexadecimal(value);
}

} // namespace Vantor::ManifestXml
