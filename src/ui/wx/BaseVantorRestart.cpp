/*
 * Stacks a row holding the icon and the message above the OK button, then sizes the dialog to that
 * content and centres it. The close and button events are bound to non-virtual members that pass
 * them on to virtual handlers, so a derived dialog changes the behaviour by overriding those
 * handlers.
 */
#include "ui/wx/BaseVantorRestart.h"

#include "i18n/Translator.h"
#include "ui/wx/ResourcesManager.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace Vantor {

BaseVantorRestart::BaseVantorRestart(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* message = new wxBoxSizer(wxHORIZONTAL);
    icon_ = new wxStaticBitmap(this, wxID_ANY, ResourcesManager::gameIcon());
    message->Add(icon_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    text_ = new wxStaticText(this, wxID_ANY, Translator::translate("I18N_RESTART_NEEDED"));
    message->Add(text_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(message, 1, wxEXPAND, 5);

    okButton_ = new wxButton(this, wxID_OK, Translator::translate("I18N_OK"));
    column->Add(okButton_, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    SetSizer(column);
    column->Fit(this);
    Centre(wxBOTH);

    Bind(wxEVT_CLOSE_WINDOW, &BaseVantorRestart::closed, this);
    okButton_->Bind(wxEVT_BUTTON, &BaseVantorRestart::okClicked, this);
}

BaseVantorRestart::~BaseVantorRestart()
{
    // The button still exists here: wxWidgets destroys child windows in a base class destructor,
    // which runs after this body.
    Unbind(wxEVT_CLOSE_WINDOW, &BaseVantorRestart::closed, this);
    okButton_->Unbind(wxEVT_BUTTON, &BaseVantorRestart::okClicked, this);
}

} // namespace Vantor
