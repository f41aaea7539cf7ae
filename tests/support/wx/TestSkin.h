#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/string.h>

namespace Vantor::test {

// A skin of solid colours for the widget tests: every image a widget loads
// by its resource name, at the real skin's size, each in a colour of its
// own, so that a pixel tells which image was drawn there.
class TestSkin {
public:
    struct Image {
        const char* name;
        wxSize size;
        wxColour colour;
    };

    // Puts the images into the toolkit's in-memory file system and loads a
    // layout-resource document naming them, once per program; skinBitmap()
    // finds them from then on. Needs the toolkit and its image handlers.
    static void install();

    // The colour and size of a resource name; invalid for a name the test
    // skin lacks.
    static wxColour colour(const wxString& name);
    static wxSize size(const wxString& name);

    // A bitmap of one colour with an alpha channel of that opacity, as the
    // skin's images have.
    static wxBitmap solid(const wxSize& size, const wxColour& colour, unsigned char alpha = 255);

private:
    static const Image* find(const wxString& name);
};

} // namespace Vantor::test
