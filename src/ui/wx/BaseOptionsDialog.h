#pragma once

#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxNotebook;
class wxPanel;
class wxRadioBox;
class wxStaticText;
class wxTextCtrl;

namespace Vantor {

// The options dialog's layout, kept as the form designer generates it: a
// notebook with the proxy page and the other page above the standard OK and
// Cancel buttons. Every control has an identifier of its own so that it can
// be found by it. The behaviour lives in the derived dialog.
class BaseOptionsDialog : public wxDialog {
public:
    enum ControlId {
        ID_NOTEBOOK = wxID_HIGHEST + 200,
        ID_PROXY_PAGE,
        ID_PROXY_NOTE,
        ID_PROXY_ACTIVATE,
        ID_PROXY_PANEL,
        ID_PROXY_PROTOCOL,
        ID_PROXY_HOST,
        ID_PROXY_PORT,
        ID_PROXY_LOGIN,
        ID_PROXY_PASSWORD,
        ID_OTHER_PAGE,
        ID_SYSTRAY_ON_LAUNCH,
        ID_SYSTRAY_ON_REDUCE,
        ID_HARDWARE_BUTTON,
    };

    BaseOptionsDialog(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                      long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~BaseOptionsDialog() override;

protected:
    virtual void onActivateProxyClick(wxCommandEvent& event) { event.Skip(); }
    virtual void onPortText(wxCommandEvent& event) { event.Skip(); }
    virtual void onHardwareButtonClick(wxCommandEvent& event) { event.Skip(); }
    virtual void onCancelClick(wxCommandEvent& event) { event.Skip(); }
    virtual void onOkClick(wxCommandEvent& event) { event.Skip(); }

    wxNotebook* notebook_;
    wxPanel* proxyPage_;
    wxStaticText* proxyNote_;
    wxCheckBox* activateProxy_;
    wxPanel* proxyPanel_;
    wxRadioBox* protocol_;
    wxTextCtrl* host_;
    wxTextCtrl* port_;
    wxTextCtrl* login_;
    wxTextCtrl* password_;
    wxPanel* otherPage_;
    wxCheckBox* systrayOnLaunch_;
    wxCheckBox* systrayOnReduce_;
    wxButton* hardwareButton_;
    wxButton* okButton_;
    wxButton* cancelButton_;

private:
    void buildProxyPage();
    void buildOtherPage();
    void connectEvents();
    void disconnectEvents();

    void activateProxyClicked(wxCommandEvent& event) { onActivateProxyClick(event); }
    void portChanged(wxCommandEvent& event) { onPortText(event); }
    void hardwareClicked(wxCommandEvent& event) { onHardwareButtonClick(event); }
    void cancelClicked(wxCommandEvent& event) { onCancelClick(event); }
    void okClicked(wxCommandEvent& event) { onOkClick(event); }
};

} // namespace Vantor
