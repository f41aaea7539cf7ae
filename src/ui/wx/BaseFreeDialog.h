#pragma once

#include <wx/dialog.h>

class wxBoxSizer;
class wxButton;
class wxStaticText;

namespace Vantor {

// The free dialog's layout, kept as the form designer generates it: the
// message over a right-aligned row holding the help button behind a
// stretching space; the caller's buttons go after it. The behaviour lives in
// the derived dialog.
class BaseFreeDialog : public wxDialog {
public:
    BaseFreeDialog(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~BaseFreeDialog() override;

protected:
    virtual void onHelpClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* text_;
    wxBoxSizer* buttonRow_;
    wxButton* helpButton_;

private:
    void helpClicked(wxCommandEvent& event) { onHelpClick(event); }
};

} // namespace Vantor
