/*
 * Builds the XML text of a definitions file from plain structs: the updater entry, the game
 * version, then the components and their patches in the order given. Values are written without
 * escaping, so callers must pass text free of XML special characters.
 */
#include "support/DefinitionsXml.h"

#include <sstream>

namespace Vantor::test {

std::string definitions(const std::string& gameVersion, const std::vector<ListedComponent>& components,
                        const std::string& updaterVersion)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
        << "<binary os=\"Linux\" version=\"" << updaterVersion << "\" url=\"http://127.0.0.1/vantor\"/>"
        << "</binaries></updater><game><version>" << gameVersion << "</version><components>";
    for (const ListedComponent& component : components) {
        xml << "<component name=\"" << component.name << "\" optional=\"" << (component.optional ? "true" : "false")
            << "\"";
        if (!component.condition.empty())
            xml << " condition=\"" << component.condition << "\"";
        xml << ">";
        // Checksum and sizes are the same for all patches; the path alone varies. Component "base"
        // with a patch to "1.2" names base_1.2.zip.
        for (const Patch& patch : component.patches)
            xml << "<patch v1=\"" << patch.from << "\" v2=\"" << patch.to << "\" v2Size=\"1000\">"
                << "<file crc=\"1\" size=\"100\" uncompressedSize=\"200\" entries=\"1\"><path>" << component.name
                << "_" << patch.to << ".zip</path></file></patch>";
        xml << "</component>";
    }
    xml << "</components></game></update>\n";
    return xml.str();
}

} // namespace Vantor::test
