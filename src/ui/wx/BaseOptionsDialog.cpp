/*
 * Builds the options dialog: a notebook with a proxy page and a second page, over the OK and
 * Cancel buttons. The constructor creates the controls, fits the dialog to them and binds the
 * handlers last; the destructor undoes the bindings. The controls belong to their parent windows,
 * so the members are plain pointers that nothing here deletes.
 */
#include "ui/wx/BaseOptionsDialog.h"

#include "i18n/Translator.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace Vantor {

namespace {

wxString text(const char* key)
{
    return Translator::translate(key);
}

// A label and its field on one row of a group; a field of fixed width does
// not stretch.
void addLabelled(wxStaticBoxSizer* group, const char* labelKey, wxWindow* field, int proportion = 1)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The label is a child of the group's static box, as are the fields the callers pass in; the
    // sizer only places them.
    row->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, text(labelKey)), 0, wxALL | wxALIGN_CENTER_VERTICAL,
             5);
    row->Add(field, proportion, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    group->Add(row, 0, wxEXPAND, 5);
}

} // namespace

BaseOptionsDialog::BaseOptionsDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    auto* column = new wxBoxSizer(wxVERTICAL);

    // Must exist before the two pages are built, since they use it as their parent.
    notebook_ = new wxNotebook(this, ID_NOTEBOOK);
    buildProxyPage();
    buildOtherPage();
    column->Add(notebook_, 1, wxEXPAND | wxALL, 5);

    auto* buttons = new wxStdDialogButtonSizer();
    okButton_ = new wxButton(this, wxID_OK);
    buttons->AddButton(okButton_);
    cancelButton_ = new wxButton(this, wxID_CANCEL);
    buttons->AddButton(cancelButton_);
    // Comes after both buttons are added: it arranges them in the platform's usual order.
    buttons->Realize();
    column->Add(buttons, 0, wxEXPAND | wxALL, 5);

    SetSizer(column);
    // Measures the finished pages, so a control added after this would not be counted in the
    // dialog's size.
    column->Fit(this);
    Centre(wxBOTH);

    connectEvents();
}

BaseOptionsDialog::~BaseOptionsDialog()
{
    // The child controls are still alive here; the base class destroys them after this body.
    disconnectEvents();
}

void BaseOptionsDialog::buildProxyPage()
{
    proxyPage_ = new wxPanel(notebook_, ID_PROXY_PAGE);
    auto* page = new wxBoxSizer(wxVERTICAL);

    proxyNote_ = new wxStaticText(proxyPage_, ID_PROXY_NOTE, text("I18N_PROXY_NOTE"));
    page->Add(proxyNote_, 0, wxALL, 5);
    activateProxy_ = new wxCheckBox(proxyPage_, ID_PROXY_ACTIVATE, text("I18N_PROXY_LABEL_ACTIVATE"));
    page->Add(activateProxy_, 0, wxALL, 5);

    // The protocol, address and login groups all sit on this one panel, so disabling or hiding it
    // takes them along, while the checkbox above stays usable.
    proxyPanel_ = new wxPanel(proxyPage_, ID_PROXY_PANEL);
    auto* panel = new wxBoxSizer(wxVERTICAL);

    // The order fixes the selection numbers: 0 is HTTP, 1 is SOCKS4, 2 is SOCKS5. With one row
    // specified below, the three stand side by side.
    const wxString protocols[] = {"HTTP", "SOCKS4", "SOCKS5"};
    protocol_ = new wxRadioBox(proxyPanel_, ID_PROXY_PROTOCOL, text("I18N_PROXY_LABEL_RUB_PROTOCOL"),
                               wxDefaultPosition, wxDefaultSize, 3, protocols, 1, wxRA_SPECIFY_ROWS);
    panel->Add(protocol_, 0, wxALL | wxEXPAND, 5);

    auto* name = new wxStaticBoxSizer(wxVERTICAL, proxyPanel_, text("I18N_PROXY_LABEL_RUB_NAME"));
    host_ = new wxTextCtrl(name->GetStaticBox(), ID_PROXY_HOST);
    addLabelled(name, "I18N_PROXY_NAME", host_);
    // The starting value is given at creation, before the handlers are bound, so it does not reach
    // portChanged.
    port_ = new wxTextCtrl(name->GetStaticBox(), ID_PROXY_PORT, "8080");
    // Wide enough for the largest port, with the platform's own padding.
    port_->SetMinSize(port_->GetSizeFromTextSize(port_->GetTextExtent("65535").x));
    addLabelled(name, "I18N_PROXY_PORT", port_, 0);
    panel->Add(name, 0, wxALL | wxEXPAND, 5);

    auto* identification = new wxStaticBoxSizer(wxVERTICAL, proxyPanel_, text("I18N_PROXY_LABEL_RUB_IDENTIFICATION"));
    login_ = new wxTextCtrl(identification->GetStaticBox(), ID_PROXY_LOGIN);
    addLabelled(identification, "I18N_PROXY_LOGIN", login_);
    // The style masks only the display; the control's value is still the plain text.
    password_ = new wxTextCtrl(identification->GetStaticBox(), ID_PROXY_PASSWORD, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, wxTE_PASSWORD);
    addLabelled(identification, "I18N_PROXY_PASS", password_);
    panel->Add(identification, 0, wxALL | wxEXPAND, 5);

    // Hands the sizer over to the panel, which deletes it with itself.
    proxyPanel_->SetSizer(panel);
    page->Add(proxyPanel_, 1, wxEXPAND, 5);
    proxyPage_->SetSizer(page);
    // The last argument selects this page, so the dialog opens on it.
    notebook_->AddPage(proxyPage_, text("I18N_PROXY_LABEL_PAGE"), true);
}

void BaseOptionsDialog::buildOtherPage()
{
    otherPage_ = new wxPanel(notebook_, ID_OTHER_PAGE);
    auto* page = new wxBoxSizer(wxVERTICAL);
    systrayOnLaunch_ = new wxCheckBox(otherPage_, ID_SYSTRAY_ON_LAUNCH, text("I18N_SYSTRAY_ON_LAUNCH_OPT"));
    page->Add(systrayOnLaunch_, 0, wxALL, 5);
    systrayOnReduce_ = new wxCheckBox(otherPage_, ID_SYSTRAY_ON_REDUCE, text("I18N_SYSTRAY_ON_REDUCE_OPT"));
    page->Add(systrayOnReduce_, 0, wxALL, 5);
    hardwareButton_ = new wxButton(otherPage_, ID_HARDWARE_BUTTON, text("I18N_SHOW_HARDWARECONFIG_BUTTON"));
    page->Add(hardwareButton_, 0, wxALL, 5);
    otherPage_->SetSizer(page);
    // Added without being selected, which leaves the proxy page in front.
    notebook_->AddPage(otherPage_, text("I18N_OTHER_LABEL_PAGE"), false);
}

void BaseOptionsDialog::connectEvents()
{
    activateProxy_->Bind(wxEVT_CHECKBOX, &BaseOptionsDialog::activateProxyClicked, this);
    // This event also comes when code calls SetValue on the field, not just on typing; ChangeValue
    // sends none.
    port_->Bind(wxEVT_TEXT, &BaseOptionsDialog::portChanged, this);
    hardwareButton_->Bind(wxEVT_BUTTON, &BaseOptionsDialog::hardwareClicked, this);
    // Handlers bound to the buttons run before the dialog's own treatment of OK and Cancel; unless
    // they skip the event, the dialog does not close by itself.
    cancelButton_->Bind(wxEVT_BUTTON, &BaseOptionsDialog::cancelClicked, this);
    okButton_->Bind(wxEVT_BUTTON, &BaseOptionsDialog::okClicked, this);
}

// Each Unbind has to repeat the event, method and object of its Bind, so a binding added above
// needs its partner here.
void BaseOptionsDialog::disconnectEvents()
{
    activateProxy_->Unbind(wxEVT_CHECKBOX, &BaseOptionsDialog::activateProxyClicked, this);
    port_->Unbind(wxEVT_TEXT, &BaseOptionsDialog::portChanged, this);
    hardwareButton_->Unbind(wxEVT_BUTTON, &BaseOptionsDialog::hardwareClicked, this);
    cancelButton_->Unbind(wxEVT_BUTTON, &BaseOptionsDialog::cancelClicked, this);
    okButton_->Unbind(wxEVT_BUTTON, &BaseOptionsDialog::okClicked, this);
}

} // namespace Vantor
