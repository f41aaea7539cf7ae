#pragma once

#include <wx/font.h>

namespace Vantor {

// The interface font at another size.
wxFont withPointSize(wxFont font, int points);

// The height of one line of text in that font.
int lineHeight(const wxFont& font);

} // namespace Vantor
