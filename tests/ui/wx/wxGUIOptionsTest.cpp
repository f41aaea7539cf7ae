/*
 * Drives the options dialog through its controls and checks both directions: stored settings shown
 * in the fields, and typed values stored on OK or dropped on Cancel. SetUp builds the dialog
 * first, then sets the properties and saves a full proxy record, since the values are picked up
 * when the dialog is shown. Tests go through show(), which queues their actions and blocks until
 * one of them clicks OK or Cancel. Results are then read back from the saved proxy settings, the
 * options file and the log.
 */
#include "ui/wx/wxGUIOptions.h"

#include "core/Options.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "support/LogCapture.h"
#include "support/OptionsSandbox.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"
#include "system/ProxySettings.h"
#include "ui/wx/DialogTestSupport.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>

#include <gmock/gmock.h>

#include <functional>

using namespace Vantor;
using ::testing::Contains;
using ::testing::Not;

namespace {

class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translator::fillTables();
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
        environment.withoutSystemProxy();
        dialog = new wxGUIOptions(nullptr);
        VantorConfiguration& properties = *VantorConfiguration::getInstance();
        // Set after the dialog was built, which is enough because showing it reads them;
        // WithoutTheHardwarePropertyTheOtherPageHasOnlyTheTwoBoxes changes the first one later
        // still.
        properties.setProperty(L"HARDWARE_CONFIG_BUTTON", L"1");
        properties.setProperty(L"ON_GAME_LAUNCH_SYSTRAY", L"1");
        properties.setProperty(L"SYSTRAY_ON_MINIMIZE_BUTTON_CLICKED", L"0");

        stored.enabled = true;
        stored.type = ProxySettings::SOCKS4;
        stored.host = "proxy.lan";
        stored.port = 3128;
        stored.login = "joe";
        // The escapes are the two UTF-8 bytes of an accented e, so the password also tests the
        // text conversion. The letter after a hex escape must not be a hex digit, or it would be
        // read as part of it.
        stored.password = "s\xc3\xa9same";
        ProxySettings::saveProxySettings(stored);
    }

    void TearDown() override { dialog->Destroy(); }

    template <class Control>
    Control& control(int id)
    {
        auto* found = dynamic_cast<Control*>(dialog->FindWindow(id));
        EXPECT_NE(found, nullptr) << "control " << id;
        return *found;
    }
    wxTextCtrl& text(int id) { return control<wxTextCtrl>(id); }
    wxTextCtrl& port() { return text(wxGUIOptions::ID_PROXY_PORT); }

    // Shows the dialog and runs actions inside its modal run; the actions
    // end it (OK or Cancel).
    int show(const std::function<void()>& actions)
    {
        // Queued before the blocking call, so the actions start once the modal loop runs. They may
        // capture locals by reference, because showOptions returns only after they have ended the
        // run.
        dialog->CallAfter(actions);
        return dialog->showOptions();
    }
    void click(int id, wxEventType type = wxEVT_BUTTON) { test::clickControl(*dialog->FindWindow(id), type); }

    // Compares field by field, so that a failure names the field that differs.
    static void expectSame(const ProxySettings& actual, const ProxySettings& expected)
    {
        EXPECT_EQ(actual.enabled, expected.enabled);
        EXPECT_EQ(actual.type, expected.type);
        EXPECT_EQ(actual.host, expected.host);
        EXPECT_EQ(actual.port, expected.port);
        EXPECT_EQ(actual.login, expected.login);
        EXPECT_EQ(actual.password, expected.password);
    }

    // The log and the options file lie in the sandbox, so it is declared first and destroyed after
    // them.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    test::ScopedEnvironment environment;
    test::OptionsSandbox options{sandbox / "vantor.xml"};
    // The record SetUp saved. Tests that need another start change one field and save it again;
    // the Cancel test expects to find it untouched.
    ProxySettings stored;
    // Made once the texts are there.
    wxGUIOptions* dialog = nullptr;
};

TEST_F(OptionsDialogTest, ShowsTheStoredSettings)
{
    show([&] {
        EXPECT_TRUE(control<wxCheckBox>(wxGUIOptions::ID_PROXY_ACTIVATE).GetValue());
        // Read by its label, so the check doesn't depend on the order of the choices.
        EXPECT_EQ(control<wxRadioBox>(wxGUIOptions::ID_PROXY_PROTOCOL).GetStringSelection(), "SOCKS4");
        EXPECT_EQ(text(wxGUIOptions::ID_PROXY_HOST).GetValue(), "proxy.lan");
        EXPECT_EQ(port().GetValue(), "3128");
        EXPECT_EQ(text(wxGUIOptions::ID_PROXY_LOGIN).GetValue(), "joe");
        EXPECT_EQ(text(wxGUIOptions::ID_PROXY_PASSWORD).GetValue(), wxString::FromUTF8("s\xc3\xa9same"));
        EXPECT_TRUE(control<wxCheckBox>(wxGUIOptions::ID_SYSTRAY_ON_LAUNCH).GetValue());
        EXPECT_FALSE(control<wxCheckBox>(wxGUIOptions::ID_SYSTRAY_ON_REDUCE).GetValue());
        EXPECT_TRUE(dialog->FindWindow(wxGUIOptions::ID_HARDWARE_BUTTON)->IsShown());

        dialog->selectTab(wxGUIOptions::PROXY_TAB);
        test::captureDialog(*dialog, "options-proxy-page.png");
        dialog->selectTab(wxGUIOptions::OTHER_TAB);
        test::captureDialog(*dialog, "options-other-page.png");
        click(wxID_CANCEL);
    });
}

TEST_F(OptionsDialogTest, ThePortFieldOnlyEverHoldsDigits)
{
    show([&] {
        port().AppendText("x");
        EXPECT_EQ(port().GetValue(), "3128");
        // Going back to the last good text and dropping the letter both give 3128 here.
        port().SetValue("31a28");
        EXPECT_EQ(port().GetValue(), "3128");
        // A new valid value comes first, so that "8:" going back to "8" shows that the field
        // doesn't simply return to the stored 3128.
        port().SetValue("8");
        port().AppendText(":");
        EXPECT_EQ(port().GetValue(), "8") << "the last digits typed are what comes back";
        click(wxID_CANCEL);
    });
}

TEST_F(OptionsDialogTest, PortZeroShowsAnEmptyField)
{
    // Port 0 must appear as no text at all, not as the digit 0.
    stored.port = 0;
    ProxySettings::saveProxySettings(stored);
    show([&] {
        EXPECT_EQ(port().GetValue(), "");
        click(wxID_CANCEL);
    });
}

// One run of the port test: the text put into the field, the port found in the saved record after
// OK, and whether an error line must be in the log.
struct PortCase {
    const char* typed;
    uint16_t storedPort;
    bool complaint;
};

// Joins the dialog fixture with a parameter, so SetUp and TearDown run afresh for each port case.
class OptionsPortTest : public OptionsDialogTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(OptionsPortTest, OkStoresTheTypedPortOr8080WithAnErrorLine)
{
    // This local hides the fixture's port() method, which is why the field is reached through
    // this->port() below.
    const PortCase& port = GetParam();
    EXPECT_EQ(show([&] {
                  this->port().SetValue(port.typed);
                  click(wxID_OK);
              }),
              wxID_OK);
    EXPECT_EQ(ProxySettings::loadProxySettings().port, port.storedPort);
    // For the empty field the expected line reads "Unable to understand port given : . Default
    // 8080 given instead".
    const std::string complaint =
        std::string("Unable to understand port given : ") + port.typed + ". Default 8080 given instead";
    // The bad cases must log the exact line with the typed text; the good case must not log even
    // the beginning of it.
    if (port.complaint)
        EXPECT_THAT(log.messages("ERROR"), Contains(complaint));
    else
        EXPECT_THAT(log.messages("ERROR"), Not(Contains(::testing::HasSubstr("Unable to understand port"))));
}

// The cases cover a normal port, no text, a number too big for 32 bits, and the first value past
// the 16-bit range. 65536 cut to 16 bits would become 0, so finding 8080 shows that the range is
// checked before the value is narrowed.
INSTANTIATE_TEST_SUITE_P(Ports, OptionsPortTest,
                         ::testing::Values(PortCase{"8888", 8888, false}, PortCase{"", 8080, true},
                                           PortCase{"99999999999", 8080, true},
                                           // The record holds 16 bits: a larger port is not cut down.
                                           PortCase{"65536", 8080, true}));

TEST_F(OptionsDialogTest, TheActivateBoxEnablesAndDisablesTheProxyPanel)
{
    stored.enabled = false;
    ProxySettings::saveProxySettings(stored);
    show([&] {
        wxWindow& panel = *dialog->FindWindow(wxGUIOptions::ID_PROXY_PANEL);
        wxCheckBox& activate = control<wxCheckBox>(wxGUIOptions::ID_PROXY_ACTIVATE);
        EXPECT_FALSE(panel.IsEnabled());
        // A wxWidgets control counts as disabled while its parent is, so this field follows the
        // panel without being switched itself.
        EXPECT_FALSE(text(wxGUIOptions::ID_PROXY_HOST).IsEnabled());
        // SetValue sends no event in wxWidgets, so the box is set first and the event that makes
        // the dialog react is sent after it.
        activate.SetValue(true);
        click(wxGUIOptions::ID_PROXY_ACTIVATE, wxEVT_CHECKBOX);
        EXPECT_TRUE(panel.IsEnabled());
        EXPECT_TRUE(text(wxGUIOptions::ID_PROXY_PASSWORD).IsEnabled());
        activate.SetValue(false);
        click(wxGUIOptions::ID_PROXY_ACTIVATE, wxEVT_CHECKBOX);
        EXPECT_FALSE(panel.IsEnabled());
        click(wxID_CANCEL);
    });
}

TEST_F(OptionsDialogTest, OkStoresTheProxyRecordAndTheTrayChoices)
{
    // Apart from enabled, each field differs from what SetUp stored, so one that OK failed to save
    // would show up in the comparison.
    ProxySettings typed;
    typed.enabled = true;
    typed.type = ProxySettings::SOCKS5;
    typed.host = "socks.lan";
    typed.port = 1080;
    typed.login = "ann";
    typed.password = "p\xc3\xa4ss";
    EXPECT_EQ(show([&] {
                  control<wxRadioBox>(wxGUIOptions::ID_PROXY_PROTOCOL).SetStringSelection("SOCKS5");
                  text(wxGUIOptions::ID_PROXY_HOST).SetValue("socks.lan");
                  port().SetValue("1080");
                  text(wxGUIOptions::ID_PROXY_LOGIN).SetValue("ann");
                  text(wxGUIOptions::ID_PROXY_PASSWORD).SetValue(wxString::FromUTF8("p\xc3\xa4ss"));
                  control<wxCheckBox>(wxGUIOptions::ID_SYSTRAY_ON_LAUNCH).SetValue(false);
                  control<wxCheckBox>(wxGUIOptions::ID_SYSTRAY_ON_REDUCE).SetValue(true);
                  click(wxID_OK);
              }),
              wxID_OK);
    expectSame(ProxySettings::loadProxySettings(), typed);
    // The defaults are the opposite of the expected values, so an option that was never written
    // fails the check instead of passing by luck.
    EXPECT_FALSE(options.options().getBool("Setup.systray_on_game_launch", true));
    EXPECT_TRUE(options.options().getBool("Setup.systray_on_reduce", false));
}

TEST_F(OptionsDialogTest, CancelStoresNothingAndTheNextShowingLoadsAgain)
{
    EXPECT_EQ(show([&] {
                  control<wxCheckBox>(wxGUIOptions::ID_PROXY_ACTIVATE).SetValue(false);
                  text(wxGUIOptions::ID_PROXY_HOST).SetValue("other.lan");
                  port().SetValue("1");
                  control<wxCheckBox>(wxGUIOptions::ID_SYSTRAY_ON_REDUCE).SetValue(true);
                  click(wxID_CANCEL);
              }),
              wxID_CANCEL);
    expectSame(ProxySettings::loadProxySettings(), stored);
    // Here the default matches the expected value, because after Cancel the option may not be in
    // the file at all.
    EXPECT_FALSE(options.options().getBool("Setup.systray_on_reduce", false));

    // The same dialog object is shown again, so the fields still hold the abandoned edits unless
    // showing it loads the stored values over them.
    show([&] {
        EXPECT_EQ(text(wxGUIOptions::ID_PROXY_HOST).GetValue(), "proxy.lan");
        EXPECT_EQ(port().GetValue(), "3128");
        EXPECT_FALSE(control<wxCheckBox>(wxGUIOptions::ID_SYSTRAY_ON_REDUCE).GetValue());
        click(wxID_CANCEL);
    });
}

TEST_F(OptionsDialogTest, WithoutTheHardwarePropertyTheOtherPageHasOnlyTheTwoBoxes)
{
    VantorConfiguration::getInstance()->setProperty(L"HARDWARE_CONFIG_BUTTON", L"0");
    show([&] {
        // The button exists either way and can be found by its id; only its visibility follows the
        // property.
        EXPECT_FALSE(dialog->FindWindow(wxGUIOptions::ID_HARDWARE_BUTTON)->IsShown());
        EXPECT_TRUE(dialog->FindWindow(wxGUIOptions::ID_SYSTRAY_ON_LAUNCH)->IsShown());
        EXPECT_TRUE(dialog->FindWindow(wxGUIOptions::ID_SYSTRAY_ON_REDUCE)->IsShown());
        click(wxID_CANCEL);
    });
}

} // namespace
