#pragma once

#include "support/wx/WxTestSupport.h"

#include <boost/filesystem/path.hpp>

#include <wx/event.h>
#include <wx/window.h>

#include <string>

namespace Vantor::test {

// What a click on a button or check box sends, delivered to the control as
// the toolkit would: the control's handlers first, then its parents'.
inline void clickControl(wxWindow& control, wxEventType type = wxEVT_BUTTON)
{
    wxCommandEvent event(type, control.GetId());
    event.SetEventObject(&control);
    if (type == wxEVT_CHECKBOX)
        event.SetInt(1);
    control.GetEventHandler()->ProcessEvent(event);
}

// A shown dialog's picture, kept among the test's artifacts under name.
inline wxImage captureDialog(wxWindow& dialog, const std::string& name)
{
    pumpEvents();
    dialog.Update();
    pumpEvents();
    return captureScreen(dialog.GetScreenRect(), artifactsDirectory() / name);
}

} // namespace Vantor::test
