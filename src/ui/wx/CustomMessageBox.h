#pragma once

#include <wx/dialog.h>

#include <map>
#include <string>

class wxBoxSizer;
class wxStaticText;

namespace Vantor {

// A message box whose buttons and help links the caller chooses. Each
// result button answers a code of the caller's; a help link opens its page
// in the browser and leaves the box open.
class CustomMessageBox : public wxDialog {
public:
    // The message's cell is at least this large.
    static constexpr int kMinimumTextWidth = 200;
    static constexpr int kMinimumTextHeight = 35;

    CustomMessageBox(wxWindow* parent, const wxString& title);

    void setText(const wxString& text);
    // The button's window identifier; id -1 lets the toolkit choose one.
    // When several buttons take the focus, the last one added keeps it.
    int addButton(const wxString& label, int result, bool takeFocus, int id = wxID_ANY);
    // -1 and no button for an empty address.
    int addHelpLink(const wxString& label, const std::wstring& address);

    // Runs the box modally and gives the chosen button's result. Closing the
    // box (close box, Escape) counts as the Cancel identifier: the result of
    // a button made with wxID_CANCEL, else -1.
    int show();

    // The result a modal run that ended with this identifier answers.
    int resultFor(int windowId) const;

private:
    void onResultButton(wxCommandEvent& event);
    void onHelpLink(wxCommandEvent& event);

    wxStaticText* text_;
    wxBoxSizer* buttons_;
    std::map<int, int> results_;
    std::map<int, std::wstring> helpAddresses_;
};

} // namespace Vantor
