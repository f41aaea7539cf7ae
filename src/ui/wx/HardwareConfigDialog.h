#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

namespace Vantor {

class HardwareInformation;

// A read-only listing of the machine facts for support, without the
// network card's address, which identifies the player's machine.
class HardwareConfigDialog : public wxDialog {
public:
    // Tests list a table of their own; the program lists the shared one.
    explicit HardwareConfigDialog(wxWindow* parent, HardwareInformation* information = nullptr);

    // Fills the listing from a fresh reading and runs the dialog modally.
    int showListing();
    // Fills the listing from a fresh reading; what the dialog then shows.
    wxString fillListing();

private:
    HardwareInformation& information_;
    wxTextCtrl* listing_;
};

} // namespace Vantor
