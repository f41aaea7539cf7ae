/*
 * Fills the proxy and tray fields from the stored settings, runs the dialog modally and writes the
 * fields back when OK is pressed. showOptions reloads the fields before the modal run, so edits
 * dropped by Cancel do not come back at the next showing. While the dialog runs, the port field is
 * filtered on each text change, and lastGoodPort_ holds the text the filter falls back to.
 */
#include "ui/wx/wxGUIOptions.h"

#include "core/Options.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "system/ProxySettings.h"
#include "ui/wx/HardwareConfigDialog.h"
#include "ui/wx/ResourcesManager.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace Vantor {

namespace {

// loadFields reads and storeFields writes under these keys; a key changed in one place only would
// lose the player's choice.
const char* const kSystrayOnLaunch = "Setup.systray_on_game_launch";
const char* const kSystrayOnReduce = "Setup.systray_on_reduce";

bool property(const wchar_t* name)
{
    return VantorConfiguration::getInstance()->getUnsignedProperty(name) == 1;
}

// Empty text passes too, as all_of holds for an empty range: onPortText thus lets the player clear
// the field, and parsePort tests for emptiness itself.
bool allDigits(const wxString& text)
{
    return std::all_of(text.begin(), text.end(), [](wxUniChar c) { return c >= '0' && c <= '9'; });
}

// The port as written, or nothing for the empty text and anything beyond
// what the record can hold.
std::optional<uint16_t> parsePort(const wxString& text)
{
    // The digit test comes first because ToULong alone would also take a sign or leading blanks.
    if (text.empty() || !allDigits(text))
        return std::nullopt;
    unsigned long value = 0;
    // 65535 is accepted and 65536 refused; a run of digits too long for unsigned long makes
    // ToULong fail and is refused as well.
    if (!text.ToULong(&value) || value > std::numeric_limits<uint16_t>::max())
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

} // namespace

wxGUIOptions::wxGUIOptions(wxWindow* parent) : BaseOptionsDialog(parent)
{
    SetTitle(Translator::translate("I18N_OPTIONS_DIALOG_TITLE"));
    SetIcon(ResourcesManager::gameIcon());
    if (parent != nullptr)
        SetFont(parent->GetFont());
    okButton_->SetDefault();
    // Tabs are kept as page windows, not positions, so selectTab still finds the right page if the
    // notebook's order changes.
    tabs_[PROXY_TAB] = proxyPage_;
    tabs_[OTHER_TAB] = otherPage_;
    lastGoodPort_ = port_->GetValue();
}

void wxGUIOptions::selectTab(int tab)
{
    const auto found = tabs_.find(tab);
    if (found == tabs_.end())
        return;
    const int page = notebook_->FindPage(found->second);
    if (page != wxNOT_FOUND)
        notebook_->SetSelection(page);
}

int wxGUIOptions::showOptions()
{
    if (VantorConfiguration::getInstance()->getUnsignedProperty(L"HARDWARE_CONFIG_BUTTON") == 0) {
        hardwareButton_->Hide();
        otherPage_->Layout();
    }
    // The order matters: enableProxyPanel reads the check box that loadFields sets, and setting it
    // from code sends no click event that would do this.
    loadFields();
    enableProxyPanel();
    return ShowModal();
}

void wxGUIOptions::loadFields()
{
    const ProxySettings settings = ProxySettings::loadProxySettings();
    activateProxy_->SetValue(settings.enabled);
    switch (settings.type) {
    case ProxySettings::SOCKS4:
        protocol_->SetStringSelection("SOCKS4");
        break;
    case ProxySettings::SOCKS5:
        protocol_->SetStringSelection("SOCKS5");
        break;
    default:
        protocol_->SetStringSelection("HTTP");
    }
    // ChangeValue, unlike SetValue, sends no text event, so loading does not run onPortText.
    host_->ChangeValue(wxString::FromUTF8(settings.host));
    // A stored port of 0 is shown as an empty field.
    lastGoodPort_ = settings.port == 0 ? wxString() : wxString::Format("%d", settings.port);
    port_->ChangeValue(lastGoodPort_);
    login_->ChangeValue(wxString::FromUTF8(settings.login));
    password_->ChangeValue(wxString::FromUTF8(settings.password));

    Options& options = *Options::getInstance();
    systrayOnLaunch_->SetValue(options.getBool(kSystrayOnLaunch, property(L"ON_GAME_LAUNCH_SYSTRAY")));
    systrayOnReduce_->SetValue(options.getBool(kSystrayOnReduce, property(L"SYSTRAY_ON_MINIMIZE_BUTTON_CLICKED")));
}

void wxGUIOptions::enableProxyPanel()
{
    proxyPanel_->Enable(activateProxy_->GetValue());
}

void wxGUIOptions::onActivateProxyClick(wxCommandEvent&)
{
    enableProxyPanel();
}

// The field already holds the new text when this runs, so a bad edit is undone rather than
// prevented. With "80" in the field and an x typed at its end, the caret at 3 is noted as 2, "80"
// is put back and the caret returns to 2.
void wxGUIOptions::onPortText(wxCommandEvent&)
{
    const wxString typed = port_->GetValue();
    if (allDigits(typed)) {
        lastGoodPort_ = typed;
        return;
    }
    // ChangeValue sends no text event, so this handler is not run again.
    const long insertion = std::max(0L, port_->GetInsertionPoint() - 1);
    port_->ChangeValue(lastGoodPort_);
    port_->SetInsertionPoint(std::min(insertion, port_->GetLastPosition()));
}

void wxGUIOptions::onHardwareButtonClick(wxCommandEvent&)
{
    HardwareConfigDialog hardware(this);
    hardware.showListing();
}

void wxGUIOptions::onOkClick(wxCommandEvent& event)
{
    storeFields();
    // The dialog's own OK handling then ends the modal run.
    event.Skip();
}

void wxGUIOptions::storeFields()
{
    // Everything is stored even with the proxy switched off, so its details are still there when
    // it is switched on again.
    ProxySettings settings;
    settings.enabled = activateProxy_->GetValue();
    const wxString protocol = protocol_->GetStringSelection();
    settings.type = protocol == "SOCKS4" ? ProxySettings::SOCKS4
                    : protocol == "SOCKS5" ? ProxySettings::SOCKS5
                                           : ProxySettings::HTTP;
    settings.host = host_->GetValue().ToStdString(wxConvUTF8);
    settings.port = portFromField();
    settings.login = login_->GetValue().ToStdString(wxConvUTF8);
    settings.password = password_->GetValue().ToStdString(wxConvUTF8);
    ProxySettings::saveProxySettings(settings);

    Options& options = *Options::getInstance();
    options.setBool(kSystrayOnLaunch, systrayOnLaunch_->GetValue());
    options.setBool(kSystrayOnReduce, systrayOnReduce_->GetValue());
}

uint16_t wxGUIOptions::portFromField()
{
    const wxString typed = port_->GetValue();
    if (const std::optional<uint16_t> port = parsePort(typed)) {
        lastGoodPort_ = typed;
        return *port;
    }
    // Text such as 70000 passes the digit filter while typed and is caught here; OK still goes
    // through, with 8080 stored.
    LOG_ERROR(L"Unable to understand port given : %s. Default 8080 given instead", typed.ToStdWstring());
    lastGoodPort_ = "8080";
    return 8080;
}

} // namespace Vantor
