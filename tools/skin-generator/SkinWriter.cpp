/*
 * Turns the image catalogue into a folder tree of PNG files with one XRC document per group.
 * writeSkin checks each entry, has paintSkinImage find its painter by name and draw on a fresh
 * canvas, then saves the result. The documents follow once all images are written. A failure
 * throws and leaves the files written so far in place.
 */
#include "SkinWriter.h"

#include "SkinPainters.h"

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace Vantor::skin {

namespace {

// Names and files go into XML text and file names unescaped: anything but
// these characters would be a mistake in the catalogue.
bool isPlainToken(std::string_view text)
{
    // Refusing a leading dot also rules out "." and ".."; with no slash allowed below, a file
    // stays directly in its group's folder.
    if (text.empty() || text.front() == '.')
        return false;
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
                           || c == '.' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

std::string resourceDocument(SkinGroup group)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.5.3.0\">\n";
    for (const SkinImage& image : kSkinImages) {
        if (image.group != group)
            continue;
        text += "  <object class=\"wxBitmap\" name=\"";
        text += image.name;
        text += "\">";
        text += image.file;
        text += "</object>\n";
    }
    text += "</resource>\n";
    return text;
}

void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so testing the stream afterwards also catches a disk
    // that fills up at the very end.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

std::unique_ptr<Canvas> paintSkinImage(const SkinImage& image)
{
    const auto& painters = skinPainters();
    const auto painter = painters.find(image.name);
    if (painter == painters.end())
        throw std::runtime_error("nothing draws the skin image " + std::string(image.name));
    auto canvas = std::make_unique<Canvas>(image.width, image.height);
    painter->second(*canvas);
    return canvas;
}

void writeSkin(const std::filesystem::path& outDir)
{
    // The group is part of the key: the same file name in two groups means two separate pictures.
    std::set<std::pair<SkinGroup, std::string_view>> written;
    for (const SkinImage& image : kSkinImages) {
        // Checked before duplicates are skipped, because a name that shares a file still goes into
        // the XML.
        if (!isPlainToken(image.name) || !isPlainToken(image.file))
            throw std::runtime_error("the catalogue entry " + std::string(image.name) + " has an unusable name or file");
        // A file shared by several names is drawn for the first of them.
        if (!written.insert({image.group, image.file}).second)
            continue;
        const std::filesystem::path folder = outDir / skinGroupFolder(image.group);
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / image.file;
        std::string error;
        if (!paintSkinImage(image)->writePng(file, error))
            throw std::runtime_error("cannot write " + file.string() + ": " + error);
    }
    for (const SkinGroup group : kSkinGroups) {
        const std::filesystem::path folder = outDir / skinGroupFolder(group);
        // Needed again for a group without images, whose folder the loop above would not have
        // made.
        std::filesystem::create_directories(folder);
        writeText(folder / (std::string(skinGroupFolder(group)) + ".xrc"), resourceDocument(group));
    }
}

} // namespace Vantor::skin
