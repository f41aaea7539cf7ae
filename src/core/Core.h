#pragma once

#include "core/AbstractUpdateErrorNotifier.h"
#include "core/DisplaySummary.h"
#include "core/LaunchParameters.h"
#include "core/PatchFullDescription.h"
#include "core/Singleton.h"
#include "events/EventHandler.h"
#include "i18n/i18n.h"
#include "update/PatchDefinitionsLoadingResult.h"
#include "update/UpdateEventListener.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <memory>
#include <mutex>

namespace Vantor {

class AbstractGameManager;
class CommandLine;
class RSSHelper;
class UserInterface;

// The centre of the program. It runs on the main thread from start to end:
// options, the single-instance lock, the command line, the front end on a
// thread of its own, then its event loop until the front end is gone.
// Through that loop it drives the update as a state machine, answers the
// player's choices after errors, refreshes the news and starts the game. It
// also hears the update engine as its listener; those calls arrive on engine
// threads and move whatever changes the state onto the loop's thread.
class Core : public EventHandler, public UpdateEventListener, public Singleton<Core> {
public:
    enum State : int32_t {
        STATE_ALREADY_RUNNING = -3,
        STATE_INITIAL = 10,
        STATE_STARTED = 15,
        STATE_LOAD_DEFINITIONS = 22,
        STATE_LOADING_DEFINITIONS = 23,
        STATE_DEFINITIONS_LOADED = 24,
        STATE_UPDATING_UPDATER = 30,
        STATE_UPDATING_COMPONENTS = 33,
        STATE_UP_TO_DATE = 40,
        STATE_PLAY = 50,
    };

    // Runs a front end until it ends and gives its exit status.
    using UserInterfaceEntry = std::function<int(const LaunchParameters&)>;

    // The window and the console front ends; the console runs for the switch
    // "console", and also when the build has no window.
    static void setUserInterfaceEntries(UserInterfaceEntry window, UserInterfaceEntry console);
    // The version the program announces is the build's; programs that stand
    // in for another build in tests announce theirs here. The product never
    // calls it. An empty text restores the build's version.
    static void setVersionForTesting(std::wstring version);
    // The launcher of the game, when the program has one.
    void setGameManager(AbstractGameManager* gameManager);

    // Always 0; the front end's own status is userInterfaceStatus().
    int run(const LaunchParameters& launchParameters);
    // The front end's exit status, which it sets before it announces its end.
    int userInterfaceStatus() const { return userInterfaceStatus_.load(); }
    void setUserInterfaceStatus(int status) { userInterfaceStatus_ = status; }
    int32_t state() const { return state_; }

    bool hasUI();
    // Runs action with the front end, which cannot go away meanwhile; false
    // when there is none. For other threads than the front end's own.
    bool withUserInterface(const std::function<void(UserInterface&)>& action);
    // The front end is being destroyed: nothing is posted to it any more.
    void uiClosing();
    // Called by the translator's change listener, on the caller's thread.
    void onLanguageChanged(i18n::Language language, i18n::Country country);
    void saveOptions();

    void componentUpdateStarted(Component* component) override;
    void componentUpdateFinished(Component* component, ComponentUpdateResult result) override;
    void progressChanged(Component* component) override;
    void componentUpdateFailed(Component* component, std::shared_ptr<AbstractUpdateError> error) override;
    void progressBlocked(Component* component, long seconds) override;
    void progressUnblocked(Component* component) override;
    void vantorUpdated() override;
    void progressFraction(float fraction) override;
    void updateFailed(std::shared_ptr<AbstractUpdateError> error) override;
    // Passed on to the front end once, however many archives ask and
    // whichever listener hears them first; without a front end, the
    // program stops.
    void systemRestartRequested(Component* component) override;

    // The minimum time between two progress snapshots, and the time after
    // which an unchanged one is sent again.
    static constexpr int kSnapshotMinimumMilliseconds = 40;
    static constexpr int kSnapshotRepeatMilliseconds = 500;

protected:
    void handleEvent(EventPtr event) override;
    void onStop() override;

private:
    friend class Singleton<Core>;
    Core();
    ~Core() override;

    void logStart();
    void takeSingleInstanceLock();
    // "-help" and its spellings, "--version": printed; true when one was.
    static bool printInformationRequest(const std::vector<std::wstring>& tokens);
    bool handleCommandLine(const CommandLine& commandLine);
    void startUserInterface(const LaunchParameters& launchParameters, bool console);
    void shutdown();

    void setUI(UserInterface* ui);
    // Posts to the front end when there is one; false otherwise.
    bool postToUI(EventPtr event);
    bool postToUI(int32_t kind);
    void requestQuit(bool force);
    void advanceUpdate();
    void onDefinitionsLoaded(PatchDefinitionsLoadingResult result);
    void updateUpdater();
    void startComponentUpdate();
    void requestNextComponentUpdate();
    void answer(int32_t answer);
    AbstractUpdateErrorNotifier::AnswerFunction answerFunction();
    void resetUpdate();
    void finishUpdate();
    void launchGame();
    void refreshNews();
    std::wstring newsAddress() const;
    DisplaySummary buildSummary();
    float overallProgress(float processProgression);
    bool snapshotDue(const PatchFullDescription& current);
    void changeLanguage();

    static std::wstring versionForTesting_;
    static UserInterfaceEntry windowEntry_;
    static UserInterfaceEntry consoleEntry_;

    // Guards ui_, uiGone_, the snapshot, its time, lastBlockedNotice_,
    // lastProgress_, the counters and news_; never held while waiting for
    // another thread.
    std::recursive_mutex mutex_;
    UserInterface* ui_ = nullptr;
    bool uiGone_ = false;
    // Written on the loop's thread only; atomic so that tests may watch it.
    std::atomic<int32_t> state_{STATE_INITIAL};
    boost::posix_time::ptime lastBlockedNotice_{boost::posix_time::neg_infin};
    uint32_t componentsToUpdate_ = 0;
    uint32_t componentsDone_ = 0;
    float lastProgress_ = 0.0f;
    PatchFullDescription snapshot_;
    boost::posix_time::ptime lastSnapshotTime_{boost::posix_time::not_a_date_time};
    std::shared_ptr<RSSHelper> news_;
    AbstractGameManager* gameManager_ = nullptr;
    std::atomic<int> userInterfaceStatus_{0};
    // Set by the first restart request of an installation, on its thread.
    std::atomic<bool> restartAnnounced_{false};
};

} // namespace Vantor
