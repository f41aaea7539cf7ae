#include "ui/wx/component/SkinnedBackground.h"

#include <wx/dc.h>
#include <wx/window.h>

namespace Vantor {

void SkinnedBackground::drawBehind(const wxWindow& window, wxDC& dc)
{
    const wxSize size = window.GetClientSize();
    wxPoint position = window.GetPosition();
    // Widgets sit in panels inside the skinned window: the area moves into
    // each ancestor's coordinates on the way up. A top-level window (the
    // flag bar) has a background of its own, so the walk ends there.
    for (wxWindow* ancestor = window.IsTopLevel() ? nullptr : window.GetParent(); ancestor != nullptr;
         ancestor = ancestor->IsTopLevel() ? nullptr : ancestor->GetParent()) {
        if (auto* skinned = dynamic_cast<SkinnedBackground*>(ancestor)) {
            skinned->drawBackground(dc, wxRect(position, size));
            return;
        }
        position += ancestor->GetPosition();
    }
    const wxWindow* parent = window.GetParent();
    dc.SetBackground(wxBrush(parent != nullptr ? parent->GetBackgroundColour() : window.GetBackgroundColour()));
    dc.Clear();
}

} // namespace Vantor
