/*
 * Builds what a loopback update server hands out: a patch archive for a component and an XML
 * definitions document that names the archives. The loop writes a component's archive first,
 * because the crc, sizes and entry count measured on it are then copied into that component's
 * entry of the definitions. The document is written out after the loop, once the entries are
 * complete.
 */
#include "kelto/PublishedComponents.h"

#include "CheckSumToolkit.h"
#include "support/PatchBuilder.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <sstream>

namespace Vantor::test {

namespace {

void writeText(const boost::filesystem::path& file, const std::string& text)
{
    boost::filesystem::create_directories(file.parent_path());
    boost::filesystem::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace

void publishComponents(const boost::filesystem::path& www, const std::string& baseUrl,
                       const std::vector<PublishedComponent>& components)
{
    std::ostringstream list;
    for (const PublishedComponent& component : components) {
        // A component named "extra" gives extra.zip, holding extra.dat under the same name before
        // and after the patch.
        const ArchiveFile file{component.name + ".dat", component.content};
        const std::string action = "<file action=\"add\" nameFrom=\"" + file.name + "\" nameTo=\"" + file.name
            + "\" crc=\"" + crcText(file.content) + "\"/>";
        boost::filesystem::create_directories(www);
        const PatchArchive archive =
            writePatchArchive(www / (component.name + ".zip"), manifestXml({action}), {file});
        // Removed after writePatchArchive has measured it, so the definitions still carry true
        // sizes and a true crc for a file the server cannot deliver.
        if (component.archiveMissing)
            boost::filesystem::remove(www / (component.name + ".zip"));
        list << "<component name=\"" << component.name << "\" optional=\""
             << (component.optional ? "true" : "false") << "\">"
             << "<patch v1=\"empty\" v2=\"1.0\" v2Size=\"1000\"><file crc=\""
             << CheckSumToolkit::crcToString(archive.crc) << "\" size=\"" << archive.size << "\" uncompressedSize=\""
             << archive.uncompressedSize << "\" entries=\"" << archive.entries << "\"><path>" << baseUrl << "/"
             << component.name << ".zip</path></file></patch></component>";
    }
    const std::string xml = "<?xml version=\"1.0\"?><update version=\"1.1\"><updater><binaries>"
                            "<binary os=\"Linux\" version=\"2.13.2636\" url=\"http://127.0.0.1/v\"/></binaries>"
                            "</updater><game><version>1.0</version><components>"
        + list.str() + "</components></game></update>";
    // Both starting versions get the same document, whose patches lead from "empty" to 1.0.
    writeText(www / "updater/kelto2_0.0.xml", xml);
    writeText(www / "updater/kelto2_1.0.xml", xml);
    writeText(www / "check.txt", "ok");
}

} // namespace Vantor::test
