/*
 * Lays out a dialog with a message over a button row and passes clicks on the help button to the
 * virtual onHelpClick, where a derived dialog can step in.
 */
#include "ui/wx/BaseFreeDialog.h"

#include "i18n/Translator.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace Vantor {

BaseFreeDialog::BaseFreeDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    auto* column = new wxBoxSizer(wxVERTICAL);

    text_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    // The text is still empty when Fit measures the dialog, so this minimum reserves its room.
    text_->SetMinSize(wxSize(200, 35));
    column->Add(text_, 1, wxALL | wxEXPAND, 10);

    buttonRow_ = new wxBoxSizer(wxHORIZONTAL);
    buttonRow_->Add(0, 0, 1, wxEXPAND, 5);
    helpButton_ = new wxButton(this, wxID_ANY, Translator::translate("I18N_HELP"));
    buttonRow_->Add(helpButton_, 0, wxALL, 5);
    column->Add(buttonRow_, 0, wxALIGN_RIGHT);

    SetSizer(column);
    column->Fit(this);
    Centre(wxBOTH);

    helpButton_->Bind(wxEVT_BUTTON, &BaseFreeDialog::helpClicked, this);
}

BaseFreeDialog::~BaseFreeDialog()
{
    // The button still exists here, as child windows are destroyed later, by the base class.
    helpButton_->Unbind(wxEVT_BUTTON, &BaseFreeDialog::helpClicked, this);
}

} // namespace Vantor
