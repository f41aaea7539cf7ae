#include "ui/wx/wxGUIDialogFreeWithHelp.h"

#include "core/AbstractUpdateErrorNotifier.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "platform/WebBrowser.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace Vantor {

wxGUIDialogFreeWithHelp::wxGUIDialogFreeWithHelp(const wxString& text, const wxString& title, wxWindow* parent,
                                                 uint32_t helpId)
    : BaseFreeDialog(parent), helpId_(helpId)
{
    SetTitle(title);
    text_->SetLabelText(text);
    text_->Wrap(350);
    GetSizer()->Fit(this);
}

wxGUIDialogFreeWithHelp::~wxGUIDialogFreeWithHelp()
{
    LOG_DEBUG(L"dtor du wxGUIDialogFree");
}

int wxGUIDialogFreeWithHelp::addButton(const wxString& label, bool takeFocus)
{
    auto* button = new wxButton(this, wxID_ANY, label);
    buttonRow_->Add(button, 0, wxALL, 5);
    button->Bind(wxEVT_BUTTON, &wxGUIDialogFreeWithHelp::onAnswerButton, this);
    if (takeFocus)
        button->SetFocus();
    GetSizer()->Fit(this);
    // Window identifiers are unique among the dialog's children, so the
    // button's own one tells the answers apart.
    return button->GetId();
}

void wxGUIDialogFreeWithHelp::onHelpClick(wxCommandEvent&)
{
    // The page is looked up on each click: the support site may answer now
    // where it did not when the dialog was built.
    const std::wstring address = AbstractUpdateErrorNotifier::helpUrl(helpId_);
    if (!platform::openInWebBrowser(wideToUtf8(address)))
        LOG_WARN(L"Unable to open the help page in a browser");
}

void wxGUIDialogFreeWithHelp::onAnswerButton(wxCommandEvent& event)
{
    answer_ = event.GetId();
    EndModal(kAnswered);
}

} // namespace Vantor
