#pragma once

#include <wx/dialog.h>

class wxButton;
class wxStaticBitmap;
class wxStaticText;

namespace Vantor {

// The restart notice's layout, kept as the form designer generates it: the
// game icon left of the message, the OK button centred below. The behaviour
// lives in the derived dialog.
class BaseVantorRestart : public wxDialog {
public:
    BaseVantorRestart(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                      long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~BaseVantorRestart() override;

protected:
    virtual void onClose(wxCloseEvent& event) { event.Skip(); }
    virtual void onOkClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticBitmap* icon_;
    wxStaticText* text_;
    wxButton* okButton_;

private:
    void closed(wxCloseEvent& event) { onClose(event); }
    void okClicked(wxCommandEvent& event) { onOkClick(event); }
};

} // namespace Vantor
