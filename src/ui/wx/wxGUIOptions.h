#pragma once

#include "ui/wx/BaseOptionsDialog.h"

#include <map>

namespace Vantor {

// The player's proxy and tray choices. OK stores them in the options (the
// caller then saves the options file); Cancel stores nothing, and every
// showing loads the fields again from the options.
class wxGUIOptions : public BaseOptionsDialog {
public:
    enum Tab { PROXY_TAB = 0, OTHER_TAB = 1 };

    explicit wxGUIOptions(wxWindow* parent);

    void selectTab(int tab);
    // Loads the fields and runs the dialog modally: wxID_OK or wxID_CANCEL.
    int showOptions();

protected:
    void onActivateProxyClick(wxCommandEvent& event) override;
    void onPortText(wxCommandEvent& event) override;
    void onHardwareButtonClick(wxCommandEvent& event) override;
    void onOkClick(wxCommandEvent& event) override;

private:
    void loadFields();
    void storeFields();
    // The port field as a number; 8080 with an ERROR line when it holds none.
    uint16_t portFromField();
    void enableProxyPanel();

    wxString lastGoodPort_;
    std::map<int, wxWindow*> tabs_;
};

} // namespace Vantor
