/*
 * Assembles a modal box at run time: the caller sets the text, adds buttons and help links, then
 * runs it. Two maps keyed by window identifier carry the caller's data, one from the identifier
 * that ended the run to a result code, the other from a link button to its address. A change of
 * text or buttons refits the box to its sizer.
 */
#include "ui/wx/CustomMessageBox.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "platform/WebBrowser.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace Vantor {

CustomMessageBox::CustomMessageBox(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    text_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    text_->SetMinSize(wxSize(kMinimumTextWidth, kMinimumTextHeight));
    column->Add(text_, 1, wxALL | wxEXPAND, 10);
    buttons_ = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons_, 0, wxALIGN_RIGHT);
    SetSizer(column);
    // Closing the box ends it as its Cancel identifier would.
    SetEscapeId(wxID_CANCEL);
}

void CustomMessageBox::setText(const wxString& text)
{
    // SetLabelText shows an ampersand as it is, where SetLabel would take it for a mnemonic mark.
    text_->SetLabelText(text);
    // The message is never wrapped: GTK's label would wrap a long line (a
    // report's path) at a width of its own choosing and cut what follows,
    // so the cell is made as large as the text's own lines.
    wxClientDC dc(text_);
    dc.SetFont(text_->GetFont());
    const wxSize lines = dc.GetMultiLineTextExtent(text);
    text_->SetMinSize(wxSize(std::max(kMinimumTextWidth, lines.x), std::max(kMinimumTextHeight, lines.y)));
    GetSizer()->Fit(this);
}

int CustomMessageBox::addButton(const wxString& label, int result, bool takeFocus, int id)
{
    auto* button = new wxButton(this, id, label);
    buttons_->Add(button, 0, wxALL, 5);
    // The identifier is read back from the button because wxID_ANY lets the toolkit pick one. A
    // second button with the same identifier replaces the first one's result in the map.
    results_[button->GetId()] = result;
    button->Bind(wxEVT_BUTTON, &CustomMessageBox::onResultButton, this);
    if (takeFocus)
        button->SetFocus();
    GetSizer()->Fit(this);
    return button->GetId();
}

int CustomMessageBox::addHelpLink(const wxString& label, const std::wstring& address)
{
    LOG_DEBUG(L"HELP URL : %s", address);
    if (address.empty())
        return -1;
    auto* button = new wxButton(this, wxID_ANY, label);
    buttons_->Add(button, 0, wxALL, 5);
    helpAddresses_[button->GetId()] = address;
    button->Bind(wxEVT_BUTTON, &CustomMessageBox::onHelpLink, this);
    GetSizer()->Fit(this);
    return button->GetId();
}

int CustomMessageBox::show()
{
    // ShowModal answers the identifier passed to EndModal, not the caller's code, so it has to be
    // looked up. A button added with result 7 and wxID_CANCEL thus gives 7 both when pressed and
    // when the box is closed.
    return resultFor(ShowModal());
}

int CustomMessageBox::resultFor(int windowId) const
{
    const auto found = results_.find(windowId);
    return found == results_.end() ? -1 : found->second;
}

void CustomMessageBox::onResultButton(wxCommandEvent& event)
{
    EndModal(event.GetId());
}

void CustomMessageBox::onHelpLink(wxCommandEvent& event)
{
    const auto found = helpAddresses_.find(event.GetId());
    if (found != helpAddresses_.end() && !platform::openInWebBrowser(wideToUtf8(found->second)))
        LOG_WARN(L"Unable to open the help page in a browser");
}

} // namespace Vantor
