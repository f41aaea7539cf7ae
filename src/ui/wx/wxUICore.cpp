/*
 * Runs the toolkit's loop and turns events from other threads into changes of the main window and
 * modal boxes. Posting threads append to queue_ under queueLock_ and wake the window thread, where
 * onDrain takes the events out one at a time and handle acts on their kind. Replies leave as
 * events posted to Core or through the functions in Links. A dialog runs a nested event loop
 * inside a handler, so further events can be handled while it is open; modalOpen_ and
 * closeOnceNoDialogRuns exist for that case. mainWindow_ becomes null once the window is gone, so
 * code that uses it tests it first.
 */
#include "ui/wx/wxUICore.h"

#include "core/Core.h"
#include "core/DisplaySummary.h"
#include "core/OrvaneRssItem.h"
#include "core/PatchFullDescription.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "kelto/remoteControl/RemoteUpdateStep.h"
#include "system/SystemManager.h"
#include "ui/wx/CustomMessageBox.h"
#include "ui/wx/ProgressSnapshotTexts.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/RuruziSkinnedWindow.h"
#include "ui/wx/SkinResources.h"
#include "ui/wx/wxGUIDialogFreeWithHelp.h"
#include "ui/wx/wxGUIVantorRestart.h"

#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

namespace Vantor {

namespace {

// The support site's pages for the messages that have one.
constexpr uint32_t kHelpQuitGameFirst = 1292;
constexpr uint32_t kHelpCantAccessFile = 1274;
constexpr uint32_t kHelpFrozenInstall = 1289;
constexpr uint32_t kHelpAlreadyRunning = 1265;

std::wstring text(const char* key)
{
    return Translator::translate(key);
}

std::wstring gameName()
{
    VantorConfiguration& properties = *VantorConfiguration::getInstance();
    return properties.expand(properties.getProperty(L"GAME_NAME"));
}

// The cast is unchecked: T must be exactly the type the sender wrapped for this kind, or the
// behaviour is undefined. The reference is valid only as long as the event is.
template <class T>
const T& valueOf(const EventPtr& event)
{
    return static_cast<const EventTemplate<T>&>(*event).value;
}

// Set once the toolkit ran our initialisation: the window was shown.
std::atomic<bool> windowStarted{false};

} // namespace

int wxUICore::uiMain(const LaunchParameters& launchParameters)
{
    Links links;
    links.core = Core::getInstance();
    links.uiClosing = [] { Core::getInstance()->uiClosing(); };
    links.saveOptions = [] { Core::getInstance()->saveOptions(); };
    return run(links, launchParameters.callType);
}

int wxUICore::run(const Links& links, int callType)
{
    // Returns before anything is created, so neither a start nor an end is announced to Core.
    if (callType != LaunchParameters::CALL_CONSOLE && callType != LaunchParameters::CALL_ENTRY_POINT)
        return 0;
    // The toolkit reads only the program's name: the launcher's own
    // switches are not the toolkit's business. Its desktop and console
    // entries are the same function here.
    char name[] = "Vantor";
    // The toolkit's entry takes argc by reference and argv as writable strings, so both are local
    // variables, and the list ends with a null pointer as for main.
    char* argv[] = {name, nullptr};
    int argc = 1;
    // The flag outlives a run, so it is reset here; otherwise an earlier success would hide a
    // failure to show the window this time.
    windowStarted = false;
    // The toolkit takes ownership of the object and deletes it before wxEntry returns. After that
    // call only links and windowStarted may be used, which is why the flag is not a member.
    wxApp::SetInstance(new wxUICore(links));
    const int status = wxEntry(argc, argv);
    if (!windowStarted) {
        LOG_ERROR(L"The window could not be shown (no usable display)");
        return kNoWindow;
    }
    LOG_DEBUG(L"Ici, UI Fermee, instance de wxUICore detruite !!!!!");
    // Posted only after a run whose window was shown, so it pairs with the EventUIStarted that
    // OnInit sends.
    if (links.core != nullptr)
        links.core->postEvent(std::make_shared<Event>(EVENT_UI_ENDED));
    return status;
}

wxUICore::wxUICore(Links links)
    : links_(std::move(links))
    , closeRetry_(this)
{
    Bind(wxEVT_THREAD, &wxUICore::onDrain, this);
    // Binding by the timer's own identifier keeps other timers' events that reach the application
    // object from closing the window.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { closeOnceNoDialogRuns(); }, closeRetry_.GetId());
}

wxUICore::~wxUICore()
{
    LOG_DEBUG(L"Destruction du wxUICore");
    {
        // Repeats what OnExit does, because the toolkit does not call OnExit when its start-up
        // fails.
        std::lock_guard<std::mutex> lock(queueLock_);
        destroying_ = true;
        queue_.clear();
    }
    LOG_DEBUG(L"CleanUp specialement sur windows et linux");
}

bool wxUICore::OnInit()
{
    // Otherwise the toolkit's own log messages would go to its default target, which shows them to
    // the player in boxes.
    wxLog::EnableLogging(false);
    // Image and resource handlers must be registered before any skin file or icon that needs them
    // is loaded.
    wxInitAllImageHandlers();
    wxXmlResource::Get()->InitAllHandlers();
    registerSkinResources();
    ResourcesManager::gameIcon();

    mainWindow_ = new RuruziSkinnedWindow(*this, links_.clock);
    mainWindow_->Bind(wxEVT_ICONIZE, [](wxIconizeEvent& event) {
        LOG_DEBUG(L"On vient de changer la fenetre d'etat");
        event.Skip();
    });
    mainWindow_->Centre();
    mainWindow_->Show();
    mainWindow_->showMainProgress(false);
    mainWindow_->showSubProgress(false);
    mainWindow_->SetIcon(ResourcesManager::gameIcon());
    SetTopWindow(mainWindow_);
    windowStarted = true;

    // This hands Core the pointer to post to, so it comes after the window exists. Events Core
    // sends back wait in the queue, since onDrain runs on this same thread.
    postToCore(std::make_shared<EventUIStarted>(this));
    refreshVersionLine();
    return true;
}

int wxUICore::OnExit()
{
    // From here on the toolkit is going away: what arrives is dropped.
    std::lock_guard<std::mutex> lock(queueLock_);
    destroying_ = true;
    queue_.clear();
    return wxApp::OnExit();
}

// ------------------------------------------------------------- the queue

void wxUICore::postEvent(EventPtr event)
{
    // The wake-up is queued under the lock too, so that a post racing with
    // the destruction never reaches a destroyed object.
    std::lock_guard<std::mutex> lock(queueLock_);
    if (destroying_)
        return;
    // One wake-up serves a whole burst: of three events posted before the window thread gets round
    // to it, the first sends the wake-up, the other two just join the queue, and one onDrain
    // handles all three in order.
    const bool wasEmpty = queue_.empty();
    queue_.push_back(std::move(event));
    if (wasEmpty)
        QueueEvent(new wxThreadEvent(wxEVT_THREAD));
}

// Puts the error and its answer function into one event, so the box opens on the window thread and
// the answer is called there too, not on the thread that reported the error.
void wxUICore::notify(const FormattedError& error, AnswerFunction answer)
{
    postEvent(std::make_shared<EventTemplate2<FormattedError, AnswerFunction>>(EVENT_SHOW_UPDATE_ERROR, error,
                                                                               std::move(answer)));
}

void wxUICore::onDrain(wxThreadEvent&)
{
    ++wakeUps_;
    for (;;) {
        EventPtr event;
        {
            // The lock covers only the removal and is released before handle runs. A handler may
            // post to this queue itself, which would deadlock on the non-recursive mutex, and one
            // that opens a dialog would block the posting threads until the player answers.
            std::lock_guard<std::mutex> lock(queueLock_);
            if (queue_.empty())
                return;
            event = std::move(queue_.front());
            queue_.pop_front();
        }
        handle(event);
    }
}

// ------------------------------------------------------------- towards Core

void wxUICore::postToCore(EventPtr event)
{
    // Links without a core are allowed; the event is then dropped.
    if (links_.core != nullptr)
        links_.core->postEvent(std::move(event));
}

void wxUICore::requestPlay()
{
    postToCore(std::make_shared<Event>(EVENT_PLAY));
}

void wxUICore::requestQuit(bool force)
{
    postToCore(std::make_shared<EventTemplate<bool>>(EVENT_QUIT_REQUEST, force));
}

void wxUICore::windowDestroyed()
{
    LOG_DEBUG(L"la fenetre principale va etre detruite immediatement");
    LOG_DEBUG(L"On signale au core qu'il n'y a plus d'UI a qui envoyer d'event");
    // Cleared before uiClosing is called, so that whatever is handled from now on finds no window
    // instead of a dangling pointer.
    mainWindow_ = nullptr;
    if (links_.uiClosing)
        links_.uiClosing();
}

void wxUICore::saveOptions()
{
    if (links_.saveOptions)
        links_.saveOptions();
}

void wxUICore::restoreMainWindow()
{
    LOG_DEBUG(L"Restauration de la fenetre principale");
    if (mainWindow_ != nullptr)
        mainWindow_->restoreWindow();
}

void wxUICore::bringToFront()
{
    if (mainWindow_ != nullptr)
        mainWindow_->bringToFront();
}

void wxUICore::openOptions()
{
    if (mainWindow_ != nullptr)
        mainWindow_->openOptions(-1);
}

// ------------------------------------------------------------- reactions

void wxUICore::handle(const EventPtr& event)
{
    const int32_t kind = event->kind;
    // Kinds outside the range are logged and dropped; a kind inside it without a case of its own
    // reaches the default below and passes silently.
    if (kind < EVENT_CLOSE_WINDOW || kind > 33) {
        LOG_WARN(L"Event recu inconnu : type %i", kind);
        return;
    }
    RuruziSkinnedWindow* window = mainWindow_;
    switch (kind) {
    case EVENT_CLOSE_WINDOW:
        closeWindow();
        break;
    case EVENT_CONFIRM_QUIT:
        confirmQuit(valueOf<int>(event));
        break;
    case EVENT_GAME_STARTED_MINIMIZE:
        if (window != nullptr && !window->isInTray())
            window->minimiseWindow();
        break;
    case EVENT_GAME_STARTED_TO_TRAY:
        // Without a notification area the window stays as it is.
        if (window != nullptr)
            window->hideToTray();
        break;
    case EVENT_REMOTE_UPDATE_FAILED:
        if (window != nullptr)
            window->bringToFront();
        break;
    case EVENT_UPDATE_COMPLETE:
        if (window != nullptr) {
            window->enablePlay(true);
            window->attractAttention();
            // Kept in step with the play button here and at the start of a phase; it is atomic, so
            // playEnabled() can be read without a lock.
            playEnabled_ = true;
        }
        break;
    case EVENT_UPDATE_PHASE_STARTED:
        if (window != nullptr) {
            window->enablePlay(false);
            playEnabled_ = false;
        }
        break;
    case EVENT_UPDATER_INSTALLED:
        if (window != nullptr) {
            // refreshVersionLine clears the info lines, so it must come before the restart message
            // is set. The window is restored before the notice opens, since runModal centres on
            // the window only when it is not minimised.
            refreshVersionLine();
            window->setInfoLine(L"maininfo", text("I18N_RESTARTING_VANTOR"), INFO_ERROR);
            window->restoreWindow();
            wxGUIVantorRestart notice(window);
            runModal(notice);
            LOG_DEBUG(L"Fin du wxGUIVantorRestart");
            // Posted after the notice has closed, whatever its result: the player can shorten the
            // wait but not refuse the restart.
            postToCore(std::make_shared<Event>(EVENT_LAUNCH_UPDATER_COPY));
        }
        break;
    case EVENT_SYSTEM_RESTART_NEEDED: {
        wxMessageDialog box(window, text("I18N_REBOOT_NEEDED"), gameName(), wxYES_NO | wxICON_WARNING);
        if (runModal(box) == wxID_YES)
            SystemManager::restartSystem();
        // Reached with either answer: No only skips the system restart, and the program quits all
        // the same.
        requestQuit(true);
        break;
    }
    case EVENT_QUIT_GAME_FIRST:
        showMessage(text("I18N_QUIT_GAME_BEFORE_UPDATE"), kHelpQuitGameFirst);
        break;
    case EVENT_COMPONENT_UPDATES_STARTED:
        if (window != nullptr)
            window->showMainProgress(true);
        break;
    case EVENT_UPDATER_UPDATE_STARTED:
        if (window != nullptr) {
            window->showMainProgress(true);
            window->setMainProgressText(text("I18N_UPDATING_VANTOR"));
        }
        break;
    case EVENT_PATCH_PROGRESS:
        showProgressSnapshot(event);
        break;
    case EVENT_NOTHING_TO_UPDATE:
        if (window != nullptr)
            window->selectNewsTab();
        break;
    case EVENT_GAME_UP_TO_DATE:
        if (window != nullptr) {
            window->showSubProgress(false);
            window->setMainProgress(1.0f);
            window->setMainProgressText(text("I18N_UPDATE_DONE"));
            // Comes before setInfoLine, because it would wipe the up-to-date message if called
            // after it.
            refreshVersionLine();
            window->setInfoLine(L"maininfo", text("I18N_GAME_UP_TO_DATE"), INFO_SUCCESS);
            if (window->isInTray())
                window->showTrayBalloon(text("I18N_TASKBAR_NAME"), text("I18N_UPDATE_DONE"), 6000);
        }
        break;
    case EVENT_UPDATER_PROGRESS:
        if (window != nullptr)
            window->setMainProgress(valueOf<float>(event));
        break;
    case EVENT_REMOTE_UPDATE_STEP:
        if (window != nullptr)
            showRemoteUpdateStep(valueOf<RemoteUpdateStep::e>(event));
        break;
    case EVENT_DISPLAY_SUMMARY:
        if (window != nullptr)
            window->appendInfoLine(Translator::fill(text("I18N_UI_SUMMARY"),
                                                    {valueOf<DisplaySummary>(event).gameVersion.toDisplayString()}),
                                   INFO_NORMAL);
        break;
    case EVENT_NEWS:
        if (window != nullptr)
            window->setNews(valueOf<std::list<OrvaneRssItem>>(event));
        break;
    case EVENT_TEMP_DIRECTORY_FAILED: {
        // An empty name is a valid payload and selects the message that mentions no file.
        const std::wstring& name = valueOf<std::wstring>(event);
        showMessage(name.empty() ? text("I18N_CANT_ACCESS_FILE")
                                 : Translator::fill(text("I18N_CANT_ACCESS_FILE_WITH_FILENAME"), {name}),
                    kHelpCantAccessFile);
        break;
    }
    case EVENT_INSTALL_FROZEN: {
        // A value below 1 is only traced; the dialog is shown all the same.
        const long seconds = valueOf<long>(event);
        if (seconds < 1)
            LOG_TRACE(L"valeur trop faible %ld", seconds);
        showFrozen(Translator::fill(text("I18N_FREEZE_INSTALL"), {std::to_wstring(seconds)}), kHelpFrozenInstall);
        break;
    }
    case EVENT_SHOW_UPDATE_ERROR: {
        // Like valueOf, this cast relies on the sender: notify builds the event with exactly these
        // two types.
        const auto& error = static_cast<const EventTemplate2<FormattedError, AnswerFunction>&>(*event);
        showUpdateError(error.first, error.second);
        break;
    }
    case EVENT_SOUND_ENGINE_MISSING:
        informationBox("I18N_NO_SOUND_ENGINE");
        break;
    case EVENT_GAME_EXECUTABLE_MISSING:
        informationBox("I18N_NO_GAME_EXE");
        break;
    case EVENT_ALREADY_RUNNING:
        showMessage(text("I18N_UPDATER_ALREADY_LAUNCHED"), kHelpAlreadyRunning);
        break;
    default:
        // 25, 26 and 33: nobody sends these.
        break;
    }
}

void wxUICore::refreshVersionLine()
{
    if (mainWindow_ == nullptr)
        return;
    // Clearing first means callers must set their own lines after this call; the version line is
    // then the first one in the emptied list.
    mainWindow_->clearInfoLines();
    mainWindow_->appendInfoLine(
        Translator::fill(text("I18N_VANTOR_VERSION"),
                         {VantorConfiguration::getInstance()->getProperty(L"VANTOR_VERSION")}),
        INFO_INFORMATION);
}

// The caller must have checked that the window exists: mainWindow_ is used below without a test.
void wxUICore::showRemoteUpdateStep(int step)
{
    struct Shown {
        const char* key;
        int style;
    };
    // The step is used directly as the index, so the entries must stay in the order of the enum's
    // values, and the range test must run before the lookup.
    static const Shown kSteps[] = {{"I18N_UI_EXTERNAL_UPDATE_STARTED", INFO_SUCCESS},
                                   {"I18N_UI_EXTERNAL_UPDATE_FAILED", INFO_ERROR},
                                   {"I18N_UI_EXTERNAL_UPDATE_FINISHED", INFO_SUCCESS}};
    // A step the game may add later changes nothing.
    if (step < RemoteUpdateStep::STARTED || step > RemoteUpdateStep::FINISHED)
        return;
    refreshVersionLine();
    mainWindow_->setInfoLine(L"maininfo", text(kSteps[step].key), kSteps[step].style);
}

void wxUICore::showProgressSnapshot(const EventPtr& event)
{
    RuruziSkinnedWindow* window = mainWindow_;
    if (window == nullptr)
        return;
    const ProgressSnapshotTexts texts = ProgressSnapshotTexts::from(valueOf<PatchFullDescription>(event));
    window->showMainProgress(true);
    window->setMainProgressText(texts.mainText);
    window->setMainProgress(texts.mainProgress);
    window->showSubProgress(true);
    window->setSubProgressText(texts.subText);
    window->setSubProgress(texts.subProgress);
    window->setInfoLine(L"sizeinfo", texts.sizeInfo.text, texts.sizeInfo.style);
    window->setInfoLine(L"parts", texts.parts.text, texts.parts.style);
    // The last three parts are optional. An absent one leaves its line untouched, so text set by
    // an earlier snapshot stays on screen.
    if (texts.download)
        window->setInfoLine(L"download", texts.download->text, texts.download->style);
    if (texts.unflat)
        window->setInfoLine(L"unflat", texts.unflat->text, texts.unflat->style);
    if (texts.install)
        window->setInfoLine(L"install", texts.install->text, texts.install->style);
}

int wxUICore::runModal(wxDialog& dialog)
{
    if (mainWindow_ == nullptr || mainWindow_->IsIconized())
        dialog.CentreOnScreen();
    else
        dialog.CentreOnParent();
    // The flag covers exactly the time the nested loop runs, in which confirmQuit and showFrozen
    // may be reached through another onDrain and have to back out.
    modalOpen_ = true;
    const int result = dialog.ShowModal();
    modalOpen_ = false;
    return result;
}

int wxUICore::showModal(CustomMessageBox& box)
{
    // The modal code only identifies the button; resultFor turns it into the value given to
    // addButton, which is what callers compare with.
    return box.resultFor(runModal(box));
}

void wxUICore::showMessage(const std::wstring& message, uint32_t helpId)
{
    CustomMessageBox box(mainWindow_, gameName());
    box.setText(message);
    box.addButton(text("I18N_OK"), 1, false);
    box.addHelpLink(text("I18N_HELP"), AbstractUpdateErrorNotifier::helpUrl(helpId));
    showModal(box);
}

void wxUICore::showFrozen(const std::wstring& message, uint32_t helpId)
{
    // A report that arrives while a dialog is open is dropped, not kept for later, so boxes do not
    // pile up.
    if (modalOpen_)
        return;
    restoreMainWindow();
    wxGUIDialogFreeWithHelp dialog(message, gameName(), mainWindow_, helpId);
    dialog.addButton(text("I18N_CANCEL"), false);
    // Only the identifier of Retry is kept. If the dialog is closed without a button, answer() is
    // empty, and an empty optional compares unequal to a number, so that case quits just as Cancel
    // does.
    const int retry = dialog.addButton(text("I18N_RETRY"), true);
    runModal(dialog);
    // Retry: the update keeps waiting. Any other way out gives up.
    if (dialog.answer() != retry)
        requestQuit(true);
}

void wxUICore::confirmQuit(int blockers)
{
    // Tested before the count, so a request without blockers is also ignored while a dialog runs.
    if (modalOpen_)
        return;
    // Nothing stands in the way of quitting, so the player is not asked.
    if (blockers == 0) {
        requestQuit(true);
        return;
    }
    restoreMainWindow();
    CustomMessageBox box(mainWindow_, gameName());
    box.setText(quitConfirmationText(blockers));
    box.addButton(text("I18N_YES"), 1, false, wxID_YES);
    box.addButton(text("I18N_NO"), 0, true, wxID_NO);
    // The 1 is the result given to the Yes button above, not its wxID_YES identifier.
    if (showModal(box) == 1)
        requestQuit(true);
}

void wxUICore::showUpdateError(const FormattedError& error, const AnswerFunction& answer)
{
    std::wstring message = error.text;
    // What a player needs to tell the publisher: which address failed.
    if (!error.failedAddress.empty())
        message += L"\n\n" + Translator::fill(text("I18N_FAILED_ADDRESS"), {error.failedAddress});
    CustomMessageBox box(mainWindow_, gameName());
    box.setText(message);
    // The link needs both an address and the flag, since either can be missing without the other.
    if (!error.helpUrl.empty() && (error.answers & ANSWER_HELP) != 0)
        box.addHelpLink(text("I18N_HELP"), error.helpUrl);
    // error.answers is a set of flags, and each button returns its own flag as its result. With
    // the cancel and retry flags set, two buttons appear, and pressing Retry passes ANSWER_RETRY
    // to the answer function.
    if ((error.answers & ANSWER_CANCEL) != 0)
        box.addButton(text("I18N_CANCEL"), ANSWER_CANCEL, true, wxID_CANCEL);
    if ((error.answers & ANSWER_RETRY) != 0)
        box.addButton(text("I18N_RETRY"), ANSWER_RETRY, true);
    if ((error.answers & ANSWER_REINSTALL) != 0)
        box.addButton(text("I18N_REINSTALL"), ANSWER_REINSTALL, true);
    if ((error.answers & ANSWER_PROXY) != 0)
        box.addButton(text("I18N_SET_PROXY"), ANSWER_PROXY, true);
    const int result = showModal(box);
    // The proxy choice is dealt with here by opening the options on tab 0, the value of
    // wxGUIOptions::PROXY_TAB; the answer function is not called on this path.
    if (result == ANSWER_PROXY) {
        if (mainWindow_ != nullptr)
            mainWindow_->openOptions(0);
        return;
    }
    // Calling an empty std::function would throw, so an error reported without an answer function
    // just closes its box.
    if (answer)
        answer(result);
}

void wxUICore::informationBox(const char* key)
{
    wxMessageDialog box(mainWindow_, text(key), gameName(), wxOK | wxICON_INFORMATION);
    runModal(box);
}

void wxUICore::closeWindow()
{
    LOG_DEBUG(L"On force la fermeture de la fenetre principale");
    RuruziSkinnedWindow* window = mainWindow_;
    if (window == nullptr)
        return;
    // Hidden at once, because the actual closing may have to wait for dialogs to unwind.
    window->Hide();
    for (wxWindow* child : window->GetChildren()) {
        auto* dialog = dynamic_cast<wxDialog*>(child);
        // EndModal is meant only for a dialog that is running modally, hence the test. It merely
        // asks the loop to stop: ShowModal returns later, in the handler that opened the dialog,
        // which then carries on as after a cancel.
        if (dialog != nullptr && dialog->IsModal()) {
            LOG_DEBUG(L"Fermeture forcee d'une fenetre modale");
            dialog->EndModal(wxID_CANCEL);
        }
    }
    closeOnceNoDialogRuns();
}

void wxUICore::closeOnceNoDialogRuns()
{
    // A window destroyed while a dialog's modal loop still runs would take
    // the dialog, which lives on that loop's caller's stack, with it: the
    // window closes once every modal loop has returned to the main one.
    const wxEventLoopBase* active = wxEventLoopBase::GetActive();
    // No active loop, or the main one, means no dialog is running and the window can be closed
    // right away.
    if (active != nullptr && !active->IsMain()) {
        // A timer, not a posted call: the loop must get to see that its
        // dialog ended, which a call posted again and again would keep it
        // from doing.
        closeRetry_.StartOnce(kCloseRetryMilliseconds);
        return;
    }
    // The retry may fire after the window has already gone, hence the test. The forced close does
    // not let a close handler veto it.
    if (mainWindow_ != nullptr)
        mainWindow_->Close(true);
}

} // namespace Vantor
