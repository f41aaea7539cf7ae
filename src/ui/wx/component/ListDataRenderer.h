#pragma once

#include <wx/gdicmn.h>

class wxDC;

namespace Vantor {

// Draws the entries of a CustomList<T>.
template <typename T>
class ListDataRenderer {
public:
    virtual ~ListDataRenderer() = default;
    // The entry's height in pixels; the same for the same entry every time.
    virtual int height(const T& entry) = 0;
    // Draws the entry into area (client coordinates), highlighted when the
    // pointer is over it.
    virtual void draw(wxDC& dc, const wxRect& area, const T& entry, bool highlighted) = 0;
};

} // namespace Vantor
