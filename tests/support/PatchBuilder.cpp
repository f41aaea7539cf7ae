/*
 * Builds small patch zips for tests and measures them. The manifest, usually assembled from
 * ready-made elements, goes in as the first entry and the given files follow. Checksum and size
 * are then taken from the finished zip on disk, while the entry count and uncompressed size are
 * worked out from the input.
 */
#include "support/PatchBuilder.h"

#include "CheckSumToolkit.h"

#include <boost/filesystem/operations.hpp>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <zlib.h>

#include <stdexcept>

namespace Vantor::test {

namespace fs = boost::filesystem;

namespace {

void putEntry(wxZipOutputStream& zip, const std::string& name, const std::string& content)
{
    // The zip stream takes ownership of the entry, so it is not deleted here.
    zip.PutNextEntry(new wxZipEntry(wxString::FromUTF8(name)));
    zip.Write(content.data(), content.size());
}

} // namespace

PatchArchive writePatchArchive(const fs::path& zipPath, const std::string& manifest,
                               const std::vector<ArchiveFile>& files)
{
    fs::create_directories(zipPath.parent_path());
    {
        wxFileOutputStream file(wxString(zipPath.string()));
        wxZipOutputStream zip(file, -1, wxConvUTF8);
        putEntry(zip, "manifest.xml", manifest);
        for (const ArchiveFile& entry : files)
            putEntry(zip, entry.name, entry.content);
        // The zip is closed before the file because closing it writes the central directory. The
        // figures below are read only after both are closed, or they would describe a truncated
        // archive.
        if (!zip.Close() || !file.Close())
            throw std::runtime_error("cannot write " + zipPath.string());
    }
    PatchArchive archive;
    archive.crc = CheckSumToolkit::computeFileCrc(zipPath);
    archive.size = static_cast<uint32_t>(fs::file_size(zipPath));
    // The manifest counts as an entry: two files give 3.
    archive.entries = static_cast<uint32_t>(files.size() + 1);
    archive.uncompressedSize = static_cast<uint32_t>(manifest.size());
    for (const ArchiveFile& entry : files)
        archive.uncompressedSize += static_cast<uint32_t>(entry.content.size());
    return archive;
}

std::string manifestXml(const std::vector<std::string>& fileElements)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<modifications>\n";
    for (const std::string& element : fileElements)
        text += "  " + element + "\n";
    return text + "</modifications>\n";
}

std::string crcText(const std::string& content)
{
    const auto crc = static_cast<uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    return CheckSumToolkit::crcToString(crc);
}

} // namespace Vantor::test
