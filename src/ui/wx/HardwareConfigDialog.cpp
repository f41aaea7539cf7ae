/*
 * Lays out a dialog with a read-only text box above an OK button, and fills the box with one "key
 * : value" line per hardware entry. showListing fills the box and then runs the modal loop, while
 * fillListing works alone and returns the text. The table is held by reference, so one passed in
 * must outlive the dialog.
 */
#include "ui/wx/HardwareConfigDialog.h"

#include "system/hardwareInfos/HardwareInformation.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace Vantor {

HardwareConfigDialog::HardwareConfigDialog(wxWindow* parent, HardwareInformation* information)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      information_(information != nullptr ? *information : *HardwareInformation::getInstance())
{
    auto* panel = new wxPanel(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    // wxTE_READONLY stops only the user's typing; AppendText and Clear still change the text.
    listing_ = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY);
    listing_->SetMinSize(wxSize(200, 300));
    column->Add(listing_, 1, wxALL | wxEXPAND, 5);
    column->Add(new wxButton(panel, wxID_OK), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    panel->SetSizer(column);

    auto* frame = new wxBoxSizer(wxVERTICAL);
    frame->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(frame);
}

wxString HardwareConfigDialog::fillListing()
{
    // Refreshing comes before the loop over the entries, and Clear keeps a second call from
    // doubling the listing.
    information_.refresh();
    listing_->Clear();
    for (const auto& [key, value] : information_.entries())
        if (key != "MAC_ADDRESS")
            listing_->AppendText(wxString::FromUTF8(key) + " : " + wxString::FromUTF8(value) + "\n");
    return listing_->GetValue();
}

int HardwareConfigDialog::showListing()
{
    fillListing();
    return ShowModal();
}

} // namespace Vantor
