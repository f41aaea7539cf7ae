#pragma once

#include "core/LaunchParameters.h"
#include "core/UserInterface.h"
#include "ui/wx/PlayGuard.h"
#include "ui/wx/SkinnedWindowOwner.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class wxDialog;
class wxThreadEvent;

namespace Vantor {

class CustomMessageBox;
class RuruziSkinnedWindow;

// The window front end's application object. It owns the main window, runs
// the toolkit's loop on the user-interface thread and is the one door
// between that thread and the rest of the program: other threads post
// events to it, which it turns, one by one on its own thread, into changes
// of the window, message boxes and dialogs. Towards Core it posts kinds 1 to
// 5 and makes two direct calls (options saved, window gone).
class wxUICore : public wxApp, public UserInterface, public SkinnedWindowOwner {
public:
    // Where the application object sends what it has to say; the program's
    // is Core, tests record instead.
    struct Links {
        IEventHandler* core = nullptr;
        std::function<void()> uiClosing;
        std::function<void()> saveOptions;
        // The play button's clock; empty: the local time.
        PlayGuard::Clock clock;
    };

    // The front end's entry, on the thread Core starts it on: runs the
    // toolkit until the window is gone, then tells Core (kind 5). callType 1
    // runs the toolkit's desktop entry, 0 its console entry; any other value
    // runs nothing.
    static int uiMain(const LaunchParameters& launchParameters);
    // What uiMain gives when the toolkit could not show a window (no usable
    // display): nothing was announced to Core, so another front end may run.
    static constexpr int kNoWindow = -100;
    // The same with other links (tests).
    static int run(const Links& links, int callType = LaunchParameters::CALL_ENTRY_POINT);

    explicit wxUICore(Links links);
    ~wxUICore() override;

    // Any thread. Dropped once destruction began; the window thread is woken
    // once for every time the queue goes from empty to not empty.
    void postEvent(EventPtr event) override;
    // Any thread: shown as an update-error box on the window thread.
    void notify(const FormattedError& error, AnswerFunction answer) override;

    // Towards Core.
    void requestPlay() override;
    void requestQuit(bool force) override;
    void windowDestroyed() override;
    void saveOptions() override;
    bool playEnabled() const override { return playEnabled_; }

    void restoreMainWindow() override;
    void bringToFront() override;
    void openOptions() override;

    // The window thread only. Null before start-up and after the window is gone.
    RuruziSkinnedWindow* mainWindow() const { return mainWindow_; }
    bool modalOpen() const { return modalOpen_; }
    // How many times the window thread was woken to drain the queue.
    int wakeUps() const { return wakeUps_; }

    bool OnInit() override;
    int OnExit() override;

private:
    void onDrain(wxThreadEvent& event);
    void handle(const EventPtr& event);
    void refreshVersionLine();
    void showRemoteUpdateStep(int step);
    void showProgressSnapshot(const EventPtr& event);
    void showMessage(const std::wstring& text, uint32_t helpId);
    void showFrozen(const std::wstring& text, uint32_t helpId);
    void confirmQuit(int blockers);
    void showUpdateError(const FormattedError& error, const AnswerFunction& answer);
    void informationBox(const char* key);
    void closeWindow();
    void closeOnceNoDialogRuns();
    // Runs the box modally, centred on the screen while the window is
    // minimised and on the window otherwise, with modalOpen set meanwhile.
    int runModal(wxDialog& dialog);
    // The same for a message box: the chosen button's result.
    int showModal(CustomMessageBox& box);
    void postToCore(EventPtr event);

    Links links_;
    RuruziSkinnedWindow* mainWindow_ = nullptr;
    bool modalOpen_ = false;
    std::mutex queueLock_;
    std::list<EventPtr> queue_;
    bool destroying_ = false;
    std::atomic<bool> playEnabled_{false};
    int wakeUps_ = 0;
    // Retries closing the window until no dialog's modal loop runs.
    static constexpr int kCloseRetryMilliseconds = 10;
    wxTimer closeRetry_;
};

} // namespace Vantor
