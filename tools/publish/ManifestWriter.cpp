/*
 * Builds install manifests in two stages: factory functions describe each action as plain data,
 * and the writer turns these descriptions into XML elements. Keeping the two apart means that a
 * new kind of action needs a new factory but no change to the XML code, unless it has children of
 * its own. Attributes and actions keep the order they are given in, so equal input gives equal
 * output.
 */
#include "ManifestWriter.h"

#include "CheckSumToolkit.h"
#include "PublishError.h"
#include "platform/FileStreams.h"

#include <tinyxml2.h>

#include <cstdio>

namespace Vantor::publish {

ManifestActionSpec ManifestActionSpec::add(const std::string& nameFrom, const std::string& nameTo, uint32_t crc)
{
    return {"add", {{"nameFrom", nameFrom}, {"nameTo", nameTo}, {"crc", crcText(crc)}}, {}};
}

ManifestActionSpec ManifestActionSpec::patch(const std::string& nameFrom, const std::string& nameTo, uint32_t crc)
{
    // The attributes are those of add, and only the kind tells the two actions apart. The order of
    // the pairs is the order in the file.
    return {"patch", {{"nameFrom", nameFrom}, {"nameTo", nameTo}, {"crc", crcText(crc)}}, {}};
}

ManifestActionSpec ManifestActionSpec::remove(const std::string& name)
{
    return {"remove", {{"name", name}}, {}};
}

// Optional, so that an installation run again after the move finds it done.
ManifestActionSpec ManifestActionSpec::move(const std::string& nameFrom, const std::string& nameTo)
{
    return {"move", {{"nameFrom", nameFrom}, {"nameTo", nameTo}, {"optional", "true"}}, {}};
}

// At the empty version: the component is then installed from nothing by
// the planning that follows the registration.
ManifestActionSpec ManifestActionSpec::registerComponent(const std::string& name)
{
    return {"registerComponent", {{"name", name}, {"version", "empty"}}, {}};
}

ManifestActionSpec ManifestActionSpec::split(const std::string& source, uint32_t sourceCrc,
                                             std::vector<SplitDestination> destinations)
{
    // The CRC at this level belongs to the old archive being split, while each destination carries
    // the CRC of its own new archive.
    return {"splitArchive",
            {{"sourceCrc", crcText(sourceCrc)}, {"sourceFormat", "k2p-old"}, {"source", source}, {"destFormat", "k2p"}},
            std::move(destinations)};
}

std::string crcText(uint32_t crc) { return CheckSumToolkit::crcToString(crc, 8); }

// The document that owns parent also owns the new element, so the returned pointer is valid only
// as long as that document.
tinyxml2::XMLElement* appendAction(tinyxml2::XMLElement& parent, const ManifestActionSpec& action)
{
    tinyxml2::XMLElement* element = parent.InsertNewChildElement("file");
    element->SetAttribute("action", action.kind.c_str());
    // Setting an attribute twice replaces its value, so a name repeated in the list would keep
    // only the last one.
    for (const auto& [name, value] : action.attributes)
        element->SetAttribute(name.c_str(), value.c_str());
    // The list is empty for the other kinds of action, which then get no children.
    for (const SplitDestination& destination : action.destinations) {
        tinyxml2::XMLElement* dest = element->InsertNewChildElement("dest");
        dest->SetAttribute("path", destination.path.c_str());
        dest->SetAttribute("crc", crcText(destination.crc).c_str());
        // Properties become elements rather than attributes, so repeated names and their order
        // survive.
        for (const auto& [name, value] : destination.properties) {
            tinyxml2::XMLElement* property = dest->InsertNewChildElement("property");
            property->SetAttribute("name", name.c_str());
            property->SetAttribute("value", value.c_str());
        }
        // One element per entry, in list order; tinyxml2 escapes characters such as '&' in the
        // text when it saves.
        for (const std::string& entry : destination.entries)
            dest->InsertNewChildElement("f")->SetText(entry.c_str());
    }
    return element;
}

void writeManifest(const boost::filesystem::path& path, const std::vector<ManifestActionSpec>& actions)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("modifications");
    document.InsertEndChild(root);
    for (const ManifestActionSpec& action : actions)
        appendAction(*root, action);
    // Binary, so that the archive holds the same bytes whichever system
    // publishes. tinyxml2 does not check its writes: a full disk shows in
    // the stream's error state once the buffer is flushed.
    const platform::CFile file = platform::openCFile(path, "wb");
    // The order of the tests matters: the file must be open before it is saved to, and the flush
    // has to come before the error state is read, or a failure of the buffered rest would go
    // unnoticed.
    if (!file || document.SaveFile(file.get()) != tinyxml2::XML_SUCCESS || std::fflush(file.get()) != 0
        || std::ferror(file.get()) != 0)
        throw failure("cannot write " + path.string());
}

} // namespace Vantor::publish
