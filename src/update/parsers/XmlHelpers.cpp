/*
 * Gives the definition readers typed access to XML attributes. Each readAttribute overload
 * supplies only a conversion from text to its type and leaves lookup, default value and warning to
 * readConverted, so all types fail in the same way. A conversion reports bad text by returning an
 * empty optional. No state is kept between calls, and the element passed in must not be null.
 */
#include "update/parsers/XmlHelpers.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"

#include <tinyxml2.h>

#include <limits>
#include <optional>

namespace Vantor::PatchDefinitionXmlHelpers {

namespace {

// Writes out on both paths, so callers never see a stale value. Absent and unconvertible
// attributes share one warning, which therefore says "has no attribute" even for a number that is
// present but malformed.
template <class Value, class Convert>
bool readConverted(const tinyxml2::XMLElement* element, const char* name, Value& out, const Value& defaultValue,
                   Convert convert)
{
    const char* text = element->Attribute(name);
    std::optional<Value> value;
    // The check has to come before the conversion, because a string_view must not be built from a
    // null pointer.
    if (text)
        value = convert(std::string_view(text));
    if (!value) {
        out = defaultValue;
        LOG_WARN(L"Node '%s' has no attribute '%s'", utf8ToWide(element->Name()), utf8ToWide(name));
        return false;
    }
    out = *value;
    return true;
}

template <class Number>
std::optional<Number> parseDecimal(std::string_view text)
{
    // Without this, an empty attribute would skip the loop and read as 0.
    if (text.empty())
        return std::nullopt;
    Number value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<Number>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. For 32 bits and a
        // value of 429496729, digit 5 gives the limit 429496729 and passes, making 4294967295;
        // digit 6 gives 429496728 and is refused.
        if (value > (std::numeric_limits<Number>::max() - digit) / 10)
            return std::nullopt;
        value = static_cast<Number>(value * 10 + digit);
    }
    return value;
}

// Only text is folded, so lowerCase must already be in lower case. The folding covers A to Z and
// does not depend on the locale.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerCase[i])
            return false;
    }
    return true;
}

} // namespace

bool readAttribute(const tinyxml2::XMLElement* element, const char* name, std::wstring& out,
                   const std::wstring& defaultValue)
{
    // This conversion accepts any text, so an attribute that is present but empty succeeds with an
    // empty string; false means it is absent.
    return readConverted(element, name, out, defaultValue,
                         [](std::string_view text) -> std::optional<std::wstring> { return utf8ToWide(text); });
}

bool readAttribute(const tinyxml2::XMLElement* element, const char* name, std::string& out,
                   const std::string& defaultValue)
{
    return readConverted(element, name, out, defaultValue,
                         [](std::string_view text) -> std::optional<std::string> { return std::string(text); });
}

bool readAttribute(const tinyxml2::XMLElement* element, const char* name, Version& out, const Version& defaultValue)
{
    return readConverted(element, name, out, defaultValue,
                         [](std::string_view text) -> std::optional<Version> { return Version(utf8ToWide(text)); });
}

bool readAttribute(const tinyxml2::XMLElement* element, const char* name, bool& out, bool defaultValue)
{
    // The whole text has to match: "1", "yes" or "true" with a space before it all give the
    // default and false.
    return readConverted(element, name, out, defaultValue, [](std::string_view text) -> std::optional<bool> {
        if (equalsIgnoringCase(text, "true"))
            return true;
        if (equalsIgnoringCase(text, "false"))
            return false;
        return std::nullopt;
    });
}

bool readAttribute(const tinyxml2::XMLElement* element, const char* name, uint32_t& out, uint32_t defaultValue)
{
    return readConverted(element, name, out, defaultValue, parseDecimal<uint32_t>);
}

bool readAttribute(const tinyxml2::XMLElement* element, const char* name, uint64_t& out, uint64_t defaultValue)
{
    return readConverted(element, name, out, defaultValue, parseDecimal<uint64_t>);
}

// Logs nothing, so optional attributes are tested with it before readAttribute. An empty attribute
// counts as present.
bool hasAttribute(const tinyxml2::XMLElement* element, const char* name) { return element->Attribute(name) != nullptr; }

std::wstring elementText(const tinyxml2::XMLElement* element)
{
    // GetText returns null for an empty element or one that starts with a child element, so either
    // reads as an empty string.
    const char* text = element->GetText();
    return text ? utf8ToWide(text) : std::wstring();
}

} // namespace Vantor::PatchDefinitionXmlHelpers
