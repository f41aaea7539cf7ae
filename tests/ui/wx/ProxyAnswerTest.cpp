// The proxy answer as a player meets it: Core and the window in one
// process, the update server behind tinyproxy asking for credentials that
// the options do not hold yet. The error box offers the proxy settings, the
// player types the credentials in the options dialog, and the update goes
// through with them.
#include "CheckSumToolkit.h"
#include "core/Core.h"
#include "i18n/Translator.h"
#include "support/FaultServer.h"
#include "support/LogCapture.h"
#include "support/PatchBuilder.h"
#include "support/TestSandbox.h"
#include "support/TinyproxyServer.h"
#include "support/UpdateManagerSandbox.h"
#include "support/wx/WxTestSupport.h"
#include "support/wx/XvfbEnvironment.h"
#include "system/ProxySettings.h"
#include "ui/wx/wxUICore.h"
#include "update/UpdateManager.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <gmock/gmock.h>

#include <future>
#include <sstream>
#include <thread>

namespace fs = boost::filesystem;
using namespace Vantor;

namespace {

// The initializer registers the environment before main runs, so the framework sets it up ahead of
// the first test; it also takes ownership of the object.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new test::XvfbEnvironment);

// Every descendant of a window of type T, depth first.
template <class T>
void collect(wxWindow& window, std::vector<T*>& found)
{
    for (wxWindow* child : window.GetChildren()) {
        if (auto* match = dynamic_cast<T*>(child))
            found.push_back(match);
        // Descends into a matching window too, so the order of the result is that of the window
        // tree. The search for the password field relies on it.
        collect(*child, found);
    }
}

// Passes everything on to Core and tells when the window has started.
class WatchedCore : public IEventHandler {
public:
    // Called with the window's events. The window pointer is read before the event is moved on to
    // Core, and the promise can be fulfilled once only, so one WatchedCore serves one window
    // start.
    void postEvent(EventPtr event) override
    {
        if (event->kind == EVENT_UI_STARTED)
            started_.set_value(static_cast<EventUIStarted&>(*event).ui);
        Core::getInstance()->postEvent(std::move(event));
    }
    // May be called once, as a promise gives out a single future.
    std::future<IEventHandler*> started() { return started_.get_future(); }

private:
    std::promise<IEventHandler*> started_;
};

class ProxyAnswerTest : public ::testing::Test {
protected:
    // The definitions and the proxy settings must be in place before start(), because Core's first
    // request already depends on both. Login and password are left out on purpose: the refusal
    // they cause opens the error box.
    void SetUp() override
    {
        Translator::fillTables();
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
        publish();
        ProxySettings settings;
        settings.enabled = true;
        settings.host = "127.0.0.1";
        settings.port = proxy.port();
        ProxySettings::saveProxySettings(settings);
    }
    // The order matters. The window closes first, since its links call into Core; then Core's loop
    // is stopped and joined, then the update manager is stopped, and Core is deleted last, when
    // neither thread can use it any more. The checks let this run after a test that started
    // nothing.
    void TearDown() override
    {
        if (ui != nullptr)
            ui->postEvent(std::make_shared<Event>(EVENT_CLOSE_WINDOW));
        if (window.joinable())
            window.join();
        if (loop.joinable()) {
            Core::getInstance()->stop();
            loop.join();
        }
        UpdateManager::getInstance()->stop();
        Core::deleteInstance();
    }

    // One component adding one file, served by the fault server.
    void publish()
    {
        const test::ArchiveFile file{"base.dat", "through the proxy"};
        // The checksum is computed from the same content that goes into the archive, so the two
        // cannot drift apart.
        const std::string action = "<file action=\"add\" nameFrom=\"base.dat\" nameTo=\"base.dat\" crc=\""
            + test::crcText(file.content) + "\"/>";
        const PatchArchive archive = test::writePatchArchive(sandbox / "www/base.zip", test::manifestXml({action}), {file});
        // Checksum, sizes and entry count are taken from the archive just written. The patch leads
        // from "empty" to 1.0, which fits a game directory with nothing installed.
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\"?><update version=\"1.1\"><updater><binaries>"
            << "<binary os=\"Linux\" version=\"2.13.2636\" url=\"http://127.0.0.1/v\"/></binaries></updater>"
            << "<game><version>1.0</version><components><component name=\"base\" optional=\"false\">"
            << "<patch v1=\"empty\" v2=\"1.0\" v2Size=\"1000\"><file crc=\"" << CheckSumToolkit::crcToString(archive.crc)
            << "\" size=\"" << archive.size << "\" uncompressedSize=\"" << archive.uncompressedSize << "\" entries=\""
            << archive.entries << "\"><path>" << server.url("/base.zip")
            << "</path></file></patch></component></components></game></update>";
        // The same definitions are served under both version numbers, so a request for 0.0 or 1.0
        // gets the same answer.
        sandbox.writeFile("www/updater/kelto2_0.0.xml", xml.str());
        sandbox.writeFile("www/updater/kelto2_1.0.xml", xml.str());
    }

    void start()
    {
        Core& core = *Core::getInstance();
        // Core's events and the window each get a thread of their own, which leaves the test's
        // thread free to wait and watch.
        loop = boost::thread([&core] { static_cast<EventHandler&>(core).run(100); });
        wxUICore::Links links;
        // The window talks to the watcher instead of Core, which is how the test learns that it
        // has started.
        links.core = &watched;
        links.uiClosing = [] { Core::getInstance()->uiClosing(); };
        links.saveOptions = [] { Core::getInstance()->saveOptions(); };
        auto started = watched.started();
        window = std::thread([links] { wxUICore::run(links); });
        ASSERT_EQ(started.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "no window";
        // The event carries the window as an IEventHandler; the fixture needs the concrete type to
        // run code on its thread.
        ui = dynamic_cast<wxUICore*>(started.get());
        ASSERT_NE(ui, nullptr);
    }

    template <class F>
    auto onUi(F f) -> decltype(f())
    {
        // Windows may be touched only on the toolkit's thread, so f runs there and its result
        // comes back to the caller.
        return test::onToolkitThread(*ui, std::move(f));
    }

    // Waits for a modal dialog of type T and acts on it on the window thread.
    template <class T>
    bool whenShown(const std::function<void(T&)>& act, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        // Polls until a modal dialog of type T is found or the limit passes, which gives false.
        // The search and act share one call on the window thread, so the dialog cannot close in
        // between. It returns right after act, which may have ended the dialog and changed the
        // list being walked.
        return test::waitFor(
            [&] {
                return onUi([&] {
                    for (wxWindow* top : wxTopLevelWindows) {
                        auto* dialog = dynamic_cast<T*>(top);
                        if (dialog != nullptr && dialog->IsModal()) {
                            act(*dialog);
                            return true;
                        }
                    }
                    return false;
                });
            },
            limit);
    }

    // The order of these members matters: the server needs the sandbox's folder, and updates needs
    // both the game folder and the server's address, so each comes after what it uses.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path game = sandbox / "game";
    test::FaultServer server{sandbox / "www"};
    // The credentials the proxy demands; the test types the same pair into the dialog.
    test::TinyproxyServer proxy{std::make_pair(std::string("joueur"), std::string("s3cret"))};
    boost::thread loop;
    std::thread window;
    WatchedCore watched;
    wxUICore* ui = nullptr;
    test::UpdateManagerSandbox updates{game, {.updateUrl = server.url("/updater/"), .servicesUrl = server.url("")}};
};

TEST_F(ProxyAnswerTest, CredentialsTypedInTheOptionsLetTheUpdateThrough)
{
    start();
    // The definitions are refused by the proxy: the box offers its settings.
    std::wstring shown;
    ASSERT_TRUE(whenShown<wxDialog>([&](wxDialog& box) {
        test::captureScreen(box.GetScreenRect(), test::artifactsDirectory() / "update-error-box.png");
        std::vector<wxButton*> buttons;
        collect(box, buttons);
        // Ends the box with the id of the button that carries the translated label, so the test
        // does not depend on the button's position.
        for (wxButton* button : buttons)
            if (button->GetLabel() == Translator::translate("I18N_SET_PROXY"))
                box.EndModal(button->GetId());
    })) << log.messages("ERROR").size();
    // The options dialog opens on its proxy page; the player types the
    // credentials and confirms.
    ASSERT_TRUE(whenShown<wxDialog>([&](wxDialog& options) {
        std::vector<wxTextCtrl*> fields;
        collect(options, fields);
        // The login field is taken to be the text field just before the password field; i > 0
        // keeps i - 1 within the list. ChangeValue sets the text without sending a text event.
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i]->HasFlag(wxTE_PASSWORD) && i > 0) {
                fields[i - 1]->ChangeValue("joueur");
                fields[i]->ChangeValue("s3cret");
            }
    }));
    // Once the typing is drawn.
    ASSERT_TRUE(whenShown<wxDialog>([&](wxDialog& options) {
        options.Refresh();
        // The condition is always false, so events are handled for the full 300 ms and the typed
        // text is painted before the picture is taken.
        test::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
        test::captureScreen(options.GetScreenRect(), test::artifactsDirectory() / "options-from-error-box.png");
        wxWindow* ok = options.FindWindow(wxID_OK);
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(ok);
        // Sent to the button itself, the event then rises to the dialog's handlers as a click
        // would.
        ok->GetEventHandler()->ProcessEvent(click);
    }));
    // The file can come only from the served archive, so its presence shows that definitions and
    // archive both got through.
    EXPECT_TRUE(test::waitFor([&] { return fs::exists(game / "base.dat"); }, std::chrono::seconds(60))) << "no update";
    const ProxySettings saved = ProxySettings::loadProxySettings();
    EXPECT_EQ(saved.login, "joueur");
    EXPECT_EQ(saved.password, "s3cret");
    // The file can appear before Core has finished the update, so the final state is waited for
    // separately.
    EXPECT_TRUE(test::waitFor([] { return Core::getInstance()->state() == Core::STATE_UP_TO_DATE; },
                              std::chrono::seconds(30)));
}

} // namespace
