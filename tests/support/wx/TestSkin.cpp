/*
 * Puts a solid-colour PNG for each table entry into wxWidgets' memory file system and loads a
 * resource document naming them, so that a lookup by image name yields a block of known colour.
 * The table feeds both sides: install() builds the images from it, and colour() and size() answer
 * from it through find(). The resources exist only after install(), while the lookups in the table
 * work without it.
 */
#include "support/wx/TestSkin.h"

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include <stdexcept>

namespace Vantor::test {

namespace {

// Two of these colours differ by more than 12, near()'s default tolerance, on at least one
// channel, so a pixel matches one image at most. A new entry has to keep that distance.
const TestSkin::Image kImages[] = {
    {"PROGRESSBAR_BACKGROUND", wxSize(532, 17), wxColour(40, 40, 160)},
    {"PROGRESSBAR_FILLING", wxSize(483, 13), wxColour(40, 200, 40)},
    {"BTN_TABBEDPANE_ACTIVE", wxSize(75, 20), wxColour(200, 40, 40)},
    {"BTN_TABBEDPANE_INACTIVE", wxSize(75, 20), wxColour(120, 120, 40)},
    {"BTN_TABBEDPANE_HOVER", wxSize(75, 20), wxColour(40, 160, 160)},
    {"BTN_SCROLLBAR_UP_DEFAULT", wxSize(12, 10), wxColour(220, 120, 0)},
    {"BTN_SCROLLBAR_DOWN_DEFAULT", wxSize(12, 10), wxColour(0, 120, 220)},
    {"THUMB_TABBEDPANE", wxSize(10, 21), wxColour(160, 0, 160)},
};

const char kFolder[] = "vantor-test-skin/";

} // namespace

void TestSkin::install()
{
    // The memory file system refuses a second file of the same name, so a repeated run would fail
    // on the images. The flag is set last, after the document has loaded.
    static bool installed = false;
    if (installed)
        return;
    // wxWidgets owns the handler from here on, as it does the bitmap handler below.
    wxFileSystem::AddHandler(new wxMemoryFSHandler);
    wxString document = "<?xml version=\"1.0\"?>\n<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.5.3.0\">\n";
    for (const Image& image : kImages) {
        const wxString file = wxString(kFolder) + image.name + ".png";
        wxMemoryFSHandler::AddFile(file, solid(image.size, image.colour).ConvertToImage(), wxBITMAP_TYPE_PNG);
        document += wxString::Format("<object class=\"wxBitmap\" name=\"%s\">memory:%s</object>\n", image.name, file);
    }
    document += "</resource>\n";
    const wxString documentFile = wxString(kFolder) + "skin.xrc";
    wxMemoryFSHandler::AddFile(documentFile, document);
    wxXmlResource::Get()->AddHandler(new wxBitmapXmlHandler);
    if (!wxXmlResource::Get()->Load("memory:" + documentFile))
        throw std::runtime_error("the test skin's resource document did not load");
    installed = true;
}

wxColour TestSkin::colour(const wxString& name)
{
    const Image* image = find(name);
    // A default wxColour is not IsOk(), so near() answers false for an unknown name instead of
    // matching black.
    return image != nullptr ? image->colour : wxColour();
}

wxSize TestSkin::size(const wxString& name)
{
    const Image* image = find(name);
    return image != nullptr ? image->size : wxDefaultSize;
}

wxBitmap TestSkin::solid(const wxSize& size, const wxColour& colour, unsigned char alpha)
{
    wxImage image(size);
    image.SetRGB(wxRect(size), colour.Red(), colour.Green(), colour.Blue());
    // A new wxImage has no alpha channel, and SetAlpha() needs one to write to.
    image.InitAlpha();
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x)
            image.SetAlpha(x, y, alpha);
    }
    return wxBitmap(image);
}

const TestSkin::Image* TestSkin::find(const wxString& name)
{
    for (const Image& image : kImages) {
        if (name == image.name)
            return &image;
    }
    return nullptr;
}

} // namespace Vantor::test
