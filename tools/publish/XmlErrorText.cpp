/*
 * Turns a tinyxml2 error code into a fixed phrase; several phrases say "here", so they make sense
 * only beside the line tinyxml2 reports.
 */
#include "XmlErrorText.h"

namespace Vantor::publish {

std::string xmlErrorText(tinyxml2::XMLError error)
{
    using namespace tinyxml2;
    switch (error) {
    // These three share one text, so a caller that must tell a missing file from an unreadable one
    // has to look at the code itself.
    case XML_ERROR_FILE_NOT_FOUND:
    case XML_ERROR_FILE_COULD_NOT_BE_OPENED:
    case XML_ERROR_FILE_READ_ERROR:
        return "the file cannot be read";
    case XML_ERROR_EMPTY_DOCUMENT:
        return "the file is empty: it must hold a <project> element";
    case XML_ERROR_PARSING_ATTRIBUTE:
        return "an attribute has no value, no quotes around its value or is given twice: write name=\"value\" "
               "once per tag";
    case XML_ERROR_PARSING_ELEMENT:
        return "a tag is not closed with '>' or holds something that is not an attribute (write '<' in a text "
               "as &lt;)";
    case XML_ERROR_MISMATCHED_ELEMENT:
        return "the element that starts here is closed by an end tag of another name";
    case XML_ERROR_PARSING:
        // Met for an element still open at the end of the file, and for a
        // tag tinyxml2 cannot even name ("</>", "<" then a space...).
        return "the file ends inside the element that starts here, or a tag here is malformed";
    // A text node ends only at the next '<', so "abc" as the last thing in the file leads here
    // both inside an open element and after </project>.
    case XML_ERROR_PARSING_TEXT:
        return "the text that starts here runs to the end of the file: an element is not closed, or text "
               "follows </project>";
    case XML_ERROR_PARSING_COMMENT:
        return "a comment is not closed with -->";
    case XML_ERROR_PARSING_CDATA:
        return "a CDATA section is not closed with ]]>";
    case XML_ERROR_PARSING_DECLARATION:
        return "the <?xml ...?> declaration is not closed with ?>";
    case XML_ERROR_PARSING_UNKNOWN:
        return "a <!...> declaration is not closed with >";
    // This is a limit of the parser, so a well-formed file can reach it too.
    case XML_ELEMENT_DEPTH_EXCEEDED:
        return "elements are nested too deeply";
    // XML_SUCCESS would land here as well, so call this only after a failed load.
    default:
        return "the file is not well-formed XML";
    }
}

} // namespace Vantor::publish
