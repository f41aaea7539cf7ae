#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

namespace Vantor {

// The skin: PNG images with transparency compiled into the program in four
// groups (bug report, common, flags, game), each named by a layout-resource
// document. Registering puts the files into the toolkit's in-memory file
// system and loads the documents; from then on every window and widget gets
// an image by its resource name.

// Once, on the user-interface thread, after the image handlers are added.
// False when a group could not be loaded (the images of that group are then
// missing, and the windows draw without them).
bool registerSkinResources();

// The image of that resource name; an invalid bitmap when no group defines
// it.
wxBitmap skinBitmap(const wxString& name);

} // namespace Vantor
