/*
 * Builds the definitions as a tinyxml2 tree in memory and returns them as text. The offered
 * updater comes first, then the project with its version, the translated component names and each
 * component's patches. The document owns the nodes, so the helpers append to the element they are
 * handed and free nothing. Component pointers are used without a check and must be set.
 */
#include "DefinitionsWriter.h"

#include "ManifestWriter.h"
#include "core/TextConversion.h"

#include <sodium.h>

#include <tinyxml2.h>

#include <cstring>

namespace Vantor::publish {

namespace {

std::string base64(const std::string& text)
{
    // The macro's length counts the terminating zero that sodium writes: "abc" needs 5 bytes and
    // yields "YWJj". The resize below drops that zero.
    std::string encoded(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(std::strlen(encoded.c_str()));
    return encoded;
}

void writeMeta(tinyxml2::XMLElement& project, const std::vector<PublishedComponent>& components)
{
    tinyxml2::XMLElement* list = project.InsertNewChildElement("meta")->InsertNewChildElement("components");
    for (const PublishedComponent& published : components) {
        tinyxml2::XMLElement* component = list->InsertNewChildElement("component");
        component->SetAttribute("name", published.component->name.c_str());
        for (const auto& [lang, text] : published.component->names) {
            tinyxml2::XMLElement* translation = component->InsertNewChildElement("tr");
            translation->SetAttribute("lang", lang.c_str());
            // Base64 keeps the value plain ASCII, so line breaks and quotes in a name pass through
            // the attribute unchanged.
            translation->SetAttribute("translation", base64(text).c_str());
        }
    }
}

void writePatch(tinyxml2::XMLElement& component, const PublishedPatch& patch)
{
    tinyxml2::XMLElement* element = component.InsertNewChildElement("patch");
    element->SetAttribute("v1", patch.fromVersion.c_str());
    element->SetAttribute("v2", patch.toVersion.c_str());
    // tinyxml2 copies attribute values, so the temporary strings made here and below may end with
    // their statements.
    element->SetAttribute("v2Size", std::to_string(patch.v2Size).c_str());
    tinyxml2::XMLElement* file = element->InsertNewChildElement("file");
    file->SetAttribute("crc", crcText(patch.archive.crc).c_str());
    // Readers that do not know it skip it; one that trusts only signed files
    // takes an archive only with the hash the signed definitions name.
    file->SetAttribute("sha256", patch.archive.sha256.c_str());
    file->SetAttribute("size", std::to_string(patch.archive.size).c_str());
    file->SetAttribute("uncompressedSize", std::to_string(patch.archive.uncompressedSize).c_str());
    file->SetAttribute("entries", std::to_string(patch.archive.entries).c_str());
    // The URL goes in raw: an ampersand in it is escaped when the document is printed.
    file->InsertNewChildElement("path")->SetText(patch.url.c_str());
}

} // namespace

std::string definitionsXml(const std::optional<Version>& installedVersion, const std::string& gameVersion,
                           const UpdaterOffer& updater, const std::vector<PublishedComponent>& components)
{
    tinyxml2::XMLDocument document;
    // XML allows the declaration at the very start alone, so it goes in before the root.
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("update");
    document.InsertEndChild(root);
    root->SetAttribute("version", "1.2");

    tinyxml2::XMLElement* binary =
        root->InsertNewChildElement("updater")->InsertNewChildElement("binaries")->InsertNewChildElement("binary");
    binary->SetAttribute("os", updater.system.c_str());
    binary->SetAttribute("version", updater.version.c_str());
    binary->SetAttribute("url", updater.url.c_str());

    tinyxml2::XMLElement* project = root->InsertNewChildElement("project");
    project->InsertNewChildElement("version")->SetText(gameVersion.c_str());
    writeMeta(*project, components);
    tinyxml2::XMLElement* updates = project->InsertNewChildElement("updates");
    for (const PublishedComponent& published : components) {
        tinyxml2::XMLElement* component = updates->InsertNewChildElement("component");
        component->SetAttribute("name", published.component->name.c_str());
        component->SetAttribute("optional", published.component->optional ? "true" : "false");
        if (!published.component->condition.empty())
            component->SetAttribute("condition", published.component->condition.c_str());
        // With 1.1 installed, patches from 1.1 and 1.2 are written and one from 1.0 is not;
        // without an installed version all are. A component whose patches all drop out still keeps
        // its element.
        for (const PublishedPatch& patch : published.patches)
            if (!installedVersion || Version(utf8ToWide(patch.fromVersion)) >= *installedVersion)
                writePatch(*component, patch);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating zero, which must not end up in the string; the test keeps a
    // size of 0 from wrapping to a huge length.
    return std::string(printer.CStr(), printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
}

} // namespace Vantor::publish
