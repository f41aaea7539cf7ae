/*
 * Drives the updater from launch to exit. run() prepares options and languages, settles the
 * single-instance lock and the command line, starts a front end on its own thread and then stays
 * in the event loop until it ends. The front end's arrival triggers advanceUpdate(), which walks
 * state_ through definitions, the updater itself and the components; finished steps, answers and
 * option changes call it again. Update callbacks report to the front end as events and pass
 * follow-up work to executeInThread(). mutex_ guards the front end pointer, so that it cannot be
 * cleared while in use, and is also taken around the news helper and progress snapshots.
 */
#include "core/Core.h"

#include "core/AbstractGameManager.h"
#include "core/Options.h"
#include "core/OrvaneRssItem.h"
#include "core/TextConversion.h"
#include "core/UserInterface.h"
#include "core/Version.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "platform/GraphicalDisplay.h"
#include "system/CommandLine.h"
#include "system/FilesystemUtility.h"
#include "system/ProcessManager.h"
#include "system/SystemManager.h"
#include "system/hardwareInfos/HardwareInformation.h"
#include "update/Component.h"
#include "update/ComponentUpdateProcess.h"
#include "update/PatchDefinition.h"
#include "update/UpdateManager.h"
#include "update/VantorRestartHelper.h"
#include "xml/RSSHelper.h"

#include <vantor/BuildSettings.h>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <curl/curl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

namespace Vantor {

namespace pt = boost::posix_time;

std::wstring Core::versionForTesting_;
Core::UserInterfaceEntry Core::windowEntry_;
Core::UserInterfaceEntry Core::consoleEntry_;

namespace {

// Universal time, so a change of time zone or daylight saving does not disturb the intervals
// measured with it.
pt::ptime now() { return pt::microsec_clock::universal_time(); }

VantorConfiguration& properties() { return *VantorConfiguration::getInstance(); }
UpdateManager& updateManager() { return *UpdateManager::getInstance(); }

// A difference of more than a quarter of a percent, in 32-bit floats.
bool movedEnough(float current, float shown)
{
    // Works in either direction: from 0.500 to 0.502 is 0.2 percent and does not count, from 0.500
    // to 0.503 is 0.3 and does.
    const float currentPercent = current * 100.0f;
    const float shownPercent = shown * 100.0f;
    const float difference = currentPercent - shownPercent;
    return std::fabs(difference) > 0.25f;
}

} // namespace

Core::Core()
{
    // libcurl wants its global setup done before other threads use it, so it happens here, ahead
    // of the front end and update threads. The destructor holds the matching cleanup.
    curl_global_init(CURL_GLOBAL_ALL);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

Core::~Core()
{
    // The listener set in run() captures this, so it is removed before anything else is torn down.
    i18n::setLanguageChangeListener({});
    curl_global_cleanup();
    Options::deleteInstance();
    ProcessManager::deleteInstance();
    UpdateManager::resetInstance();
    VantorConfiguration::deleteInstance();
    Logger::deleteInstance();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    news_.reset();
}

// The entries are static and read when run() starts the front end, so they have to be set before
// that. Either may be empty.
void Core::setUserInterfaceEntries(UserInterfaceEntry window, UserInterfaceEntry console)
{
    windowEntry_ = std::move(window);
    consoleEntry_ = std::move(console);
}

void Core::setVersionForTesting(std::wstring version)
{
    versionForTesting_ = std::move(version);
}

// The pointer is kept but not owned: nothing here deletes it, and it has to stay valid until
// shutdown() has used it. Null is allowed and means that no game can be launched.
void Core::setGameManager(AbstractGameManager* gameManager)
{
    gameManager_ = gameManager;
}

// ---------------------------------------------------------------- start and end

int Core::run(const LaunchParameters& launchParameters)
{
    // Set first because the start log, the --version answer and the summary all read this
    // property.
    properties().setProperty(L"VANTOR_VERSION",
                             versionForTesting_.empty() ? utf8ToWide(VANTOR_VERSION_TEXT) : versionForTesting_);
    logStart();
    LOG_INFO(L"Reading Options...");
    // The path comes before load(), which has no other hint here of where the options file is.
    Options::getInstance()->setFilePath(properties().getProperty(L"CONFIGURATION_FILE"));
    Options::getInstance()->load();
    Translator::fillTables();
    i18n::init();
    // Installed after init(), so that the language chosen during setup does not come back as a
    // change and start changeLanguage().
    i18n::setLanguageChangeListener(
        [this] { onLanguageChanged(i18n::currentLanguage(), i18n::currentCountry()); });

    std::vector<std::wstring> tokens;
    for (const std::string& argument : launchParameters.arguments)
        tokens.push_back(utf8ToWide(argument));
    // Asking what the program is needs no lock and starts nothing.
    if (printInformationRequest(tokens))
        return 0;
    takeSingleInstanceLock();
    CommandLine commandLine;
    commandLine.parseArguments(tokens);
    // When another instance holds the lock the switches are not acted on, but the front end is
    // still started: advanceUpdate() then has someone to tell about it.
    if (state_ != STATE_ALREADY_RUNNING && !handleCommandLine(commandLine))
        return 0;

    startUserInterface(launchParameters, commandLine.hasSwitch(L"console"));
    if (!isRunning())
        EventHandler::run(100);
    LOG_INFO(L"Core's Event Loop ends !!!!!!!!!!!!");
    shutdown();
    return 0;
}

void Core::logStart()
{
    LOG_INFO(L"Updater version: %s - %s", properties().getProperty(L"GAME_INTERNAL_NAME"),
             properties().getProperty(L"VANTOR_VERSION"));
    LOG_DEBUG(L"Binary Path: %s", FilesystemUtility::executablePath().wstring());
    LOG_DEBUG(L"Binary Directory: %s", FilesystemUtility::executableDirectory().wstring());
    LOG_DEBUG(L"Working Directory: %s", FilesystemUtility::workingDirectory().wstring());
    LOG_INFO(L"CURL version: %s", utf8ToWide(curl_version()));
}

void Core::takeSingleInstanceLock()
{
    state_ = STATE_INITIAL;
    if (SystemManager::acquireSystemMutex())
        return;
    int retries = 0;
    int waited = 0;
    bool taken = false;
    // waited is tested before each pause, so passes begin at 0, 500 and so on up to 2500 ms: at
    // most six further tries, the last one after 3000 ms. This gives an instance that is just
    // closing time to let go of the lock.
    while (waited <= 2500 && !taken) {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(500));
        waited += 500;
        ++retries;
        LOG_INFO(L"Tentative %d de prise du mutex, attente totale %d ms", retries, waited);
        taken = SystemManager::acquireSystemMutex();
    }
    if (retries >= 5)
        state_ = STATE_ALREADY_RUNNING;
}

// Works on the raw tokens because it runs before CommandLine has parsed them. Help wins when both
// are asked for, and true tells run() to end.
bool Core::printInformationRequest(const std::vector<std::wstring>& tokens)
{
    bool help = false;
    bool version = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        // The web page's token follows "-t" and is never a switch itself.
        if (tokens[i] == L"-t") {
            // Skips the token's value as well, so "-t --version" prints nothing. A "-t" at the
            // very end just moves the index past the last token and ends the loop.
            ++i;
            continue;
        }
        help = help || tokens[i] == L"-help" || tokens[i] == L"--help" || tokens[i] == L"-h";
        version = version || tokens[i] == L"--version";
    }
    if (help) {
        std::cout << "Usage: Vantor [switches]\n"
                     "  -console            headless front end: progress and messages on the standard output\n"
                     "  -play               with -console: play the game once it is up to date, until it ends\n"
                     "  -retry              with -console: answer update errors with retry, up to three times\n"
                     "  -properties         print the configuration properties and exit\n"
                     "  -sysinfos           print the hardware information and exit\n"
                     "  --maxVersion V      update the game to version V at most\n"
                     "  --rename PATH       finish the updater's self-update (used by the updater itself)\n"
                     "  r                   finish the updater's self-update in place (used by the updater itself)\n"
                     "  -replaced           the run that follows a self-update (used by the updater itself)\n"
                     "  -t TOKEN            the game site's token (accepted, no effect)\n"
                     "  -help, --help, -h   print this help and exit\n"
                     "  --version           print the program's version and exit\n";
    } else if (version) {
        std::cout << "Vantor " << wideToUtf8(properties().getProperty(L"VANTOR_VERSION")) << "\n";
    }
    std::cout.flush();
    return help || version;
}

// Returns false when the request is complete and no front end should start. The requests are
// tested in order and the first one that ends the run hides the later ones; the maximum version
// and the replaced mark are only settings and let the run go on.
bool Core::handleCommandLine(const CommandLine& commandLine)
{
    commandLine.log();
    if (commandLine.hasSwitch(L"properties")) {
        for (const auto& [name, value] : properties().getAllProperties())
            std::cout << wideToUtf8(name) << " = " << wideToUtf8(value) << "\n";
        std::cout.flush();
        return false;
    }
    if (commandLine.hasSwitch(L"sysinfos")) {
        for (const auto& [name, value] : HardwareInformation::getInstance()->refreshedWideEntries())
            std::cout << wideToUtf8(name) << " = " << wideToUtf8(value) << "\n";
        std::cout.flush();
        return false;
    }
    if (commandLine.hasProperty(L"maxVersion")) {
        const Version maximum(commandLine.getProperty(L"maxVersion"));
        LOG_DEBUG(L"Max version for update forced : %s", maximum.toString());
        // Has to be in place before definitions are loaded. That holds because the first load
        // waits for the front end, which starts after this method has returned.
        updateManager().setForcedMaxVersion(maximum);
    }
    if (commandLine.hasSwitch(VantorRestartHelper::kJustReplacedSwitch))
        updateManager().vantorUpdateProcess().setJustReplaced(true);
    if (commandLine.hasProperty(L"rename")) {
        // The lock is given up before the rename, so that it is free for another instance while
        // this process finishes.
        SystemManager::releaseSystemMutex();
        VantorRestartHelper::renameTempVantor(commandLine.getProperty(L"rename"));
        return false;
    }
    if (commandLine.hasStandardArgument(L"r")) {
        SystemManager::releaseSystemMutex();
        // The same step as for "rename", but the path comes from the configuration instead of the
        // command line.
        VantorRestartHelper::renameTempVantor(properties().getProperty(L"VANTOR_EXE"));
        return false;
    }
    return true;
}

void Core::startUserInterface(const LaunchParameters& launchParameters, bool console)
{
    // windowEntry_ is part of the test so that the missing display is mentioned only when a window
    // would otherwise have been used.
    if (!console && windowEntry_ && !platform::hasGraphicalDisplay()) {
        LOG_INFO(L"No display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set): the console front end "
                 L"is used");
        console = true;
    }
    // A build without a window falls back to the console entry even when no console was asked for.
    UserInterfaceEntry entry = console || !windowEntry_ ? consoleEntry_ : windowEntry_;
    if (!entry) {
        LOG_ERROR(L"No user interface in this build");
        return;
    }
    // The thread is detached, so nothing joins it, and the lambda holds its own copies of the
    // entry and the parameters because this method returns at once. The front end makes itself
    // known later through EVENT_UI_STARTED.
    boost::thread([entry, launchParameters] { entry(launchParameters); }).detach();
}

void Core::shutdown()
{
    if (!Options::getInstance()->save())
        LOG_WARN(L"Impossible de sauvegarder les options");
    updateManager().stop();
    std::shared_ptr<RSSHelper> news;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Taken out under the lock but stopped after its release. The helper's callback needs
        // mutex_ to post its items, so a stop that waited for that callback with the lock held
        // could deadlock. The move also leaves news_ empty.
        news = std::move(news_);
    }
    if (news)
        news->stop();
    if (gameManager_ != nullptr)
        gameManager_->stopServices();
}

void Core::onStop()
{
    // An instance in STATE_ALREADY_RUNNING leaves the system mutex alone, as it belongs to the
    // other one.
    if (state_ != STATE_ALREADY_RUNNING) {
        LOG_INFO(L"Free System Mutex");
        SystemManager::releaseSystemMutex();
    }
}

// ---------------------------------------------------------------- front end

bool Core::hasUI()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return ui_ != nullptr;
}

// The lock is held for the whole action, so a slow action delays uiClosing() and every event
// posted from other threads. The mutex is recursive, which lets the action call hasUI() or
// postToUI() on the same thread. False means there was no front end and the action did not run.
bool Core::withUserInterface(const std::function<void(UserInterface&)>& action)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (ui_ == nullptr)
        return false;
    action(*ui_);
    return true;
}

void Core::setUI(UserInterface* ui)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ui_ = ui;
    LOG_TRACE(ui != nullptr ? L"Reference vers l'UI definie" : L"Reference vers l'UI supprimee");
}

// To be called before the front end is destroyed. Taking the lock makes it wait for an event or
// action in progress, after which no new one can reach the pointer. uiGone_ is not set back here,
// and the progress callbacks use it to stop early.
void Core::uiClosing()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    uiGone_ = true;
    ui_ = nullptr;
    LOG_TRACE(L"Reference vers l'UI supprimee");
}

// Events are not stored for later: without a front end the event is dropped and false returned.
// systemRestartRequested() relies on that result.
bool Core::postToUI(EventPtr event)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (ui_ == nullptr)
        return false;
    ui_->postEvent(std::move(event));
    return true;
}

bool Core::postToUI(int32_t kind)
{
    return postToUI(std::make_shared<Event>(kind));
}

void Core::handleEvent(EventPtr event)
{
    switch (event->kind) {
    case EVENT_PLAY:
        // Play counts only once the game is up to date; a request at any other moment is ignored,
        // not remembered.
        if (state_ == STATE_UP_TO_DATE) {
            state_ = STATE_PLAY;
            advanceUpdate();
        }
        break;
    case EVENT_LAUNCH_UPDATER_COPY:
        LOG_DEBUG(L"Lancement de l'updater temporaire");
        LOG_DEBUG(L"Free System Mutex");
        // Released before the temporary copy is started below, so that the lock is free when the
        // copy runs.
        SystemManager::releaseSystemMutex();
        if (hasUI()) {
            LOG_DEBUG(L"Demande de fermeture de l'UI");
            requestQuit(true);
        }
        if (!VantorRestartHelper::startTempVantor())
            LOG_ERROR(L"Error while trying to launch temporary vantor");
        break;
    case EVENT_QUIT_REQUEST:
        // The cast is unchecked: whoever sends this kind has to send an EventTemplate<bool>, whose
        // value means close without asking.
        requestQuit(static_cast<EventTemplate<bool>&>(*event).value);
        break;
    case EVENT_UI_STARTED:
        LOG_DEBUG(L"UI demarree");
        // The pointer is set before the two calls below. refreshNews() does nothing without a
        // front end, and the first events of advanceUpdate() would be dropped.
        setUI(dynamic_cast<UserInterface*>(static_cast<EventUIStarted&>(*event).ui));
        refreshNews();
        advanceUpdate();
        break;
    case EVENT_UI_ENDED:
        LOG_DEBUG(L"Event recu : UI fermee. On stoppe les DL");
        // Ending the loop is what lets run() go on to shutdown(), where the update manager is
        // stopped.
        stop();
        break;
    default:
        LOG_ERROR(L"Unknown event : %i", event->kind);
    }
}

void Core::requestQuit(bool force)
{
    if (force) {
        postToUI(EVENT_CLOSE_WINDOW);
        return;
    }
    // Both reasons can apply at once, so they are collected as bits and the front end gets one
    // question that covers them. With none set the window closes without a question.
    int32_t flags = 0;
    if (updateManager().anyUpdateRunning())
        flags |= QUIT_BLOCKED_BY_UPDATE;
    if (gameManager_ != nullptr && gameManager_->isGameRunning())
        flags |= QUIT_BLOCKED_BY_GAME;
    if (flags != 0)
        postToUI(std::make_shared<EventTemplate<int>>(EVENT_CONFIRM_QUIT, flags));
    else
        postToUI(EVENT_CLOSE_WINDOW);
}

// ---------------------------------------------------------------- state machine

void Core::advanceUpdate()
{
    // Entered again after each finished step. A stage that starts work returns and waits for its
    // callback; a stage with nothing to do falls through to the next, so one call may pass
    // several. The <= tests depend on the numeric order of the state values.
    if (state_ == STATE_ALREADY_RUNNING) {
        postToUI(EVENT_ALREADY_RUNNING);
        return;
    }
    if (state_ <= STATE_STARTED) {
        state_ = STATE_STARTED;
        postToUI(EVENT_UPDATE_PHASE_STARTED);
    }
    if (state_ <= STATE_LOAD_DEFINITIONS) {
        // Set before the request, so that the callback finds the new state however early it comes,
        // and a second call meanwhile stops at the test below instead of loading twice.
        state_ = STATE_LOADING_DEFINITIONS;
        updateManager().startLoadingPatchDefinitions(
            [this](PatchDefinitionsLoadingResult result) { onDefinitionsLoaded(result); });
        return;
    }
    if (state_ == STATE_LOADING_DEFINITIONS)
        return;
    if (state_ <= STATE_UPDATING_UPDATER) {
        // The updater goes before the components: while it needs a newer version this returns, and
        // no component is touched by the old program.
        if (updateManager().updaterUpdateNeeded()) {
            LOG_INFO(L"Mise a jour de l'updater necessaire: %s",
                     updateManager().updaterExpectedVersion().toDisplayString());
            state_ = STATE_UPDATING_UPDATER;
            updateUpdater();
            return;
        }
        LOG_DEBUG(L"L'updater n'a pas a etre mis-a-jour");
    }
    if (state_ <= STATE_UPDATING_COMPONENTS) {
        if (updateManager().anyComponentNeedsUpdate()) {
            state_ = STATE_UPDATING_COMPONENTS;
            startComponentUpdate();
            return;
        }
        // Reached only when no component needs work; control then goes on to playing or to
        // finishUpdate().
        postToUI(EVENT_NOTHING_TO_UPDATE);
    }
    if (state_ == STATE_PLAY) {
        launchGame();
        // Back to the resting state without finishUpdate(), which would clean the temporary
        // directory, announce the update again and possibly launch the game a second time.
        state_ = STATE_UP_TO_DATE;
        return;
    }
    finishUpdate();
}

void Core::finishUpdate()
{
    LOG_DEBUG(L"On vide le repertoire temporaire");
    if (!FilesystemUtility::cleanTempDirectory())
        LOG_ERROR(L"Error while freeing Temp Folder");
    // Set before the events go out, so that a quick press on play is accepted by handleEvent(). A
    // failed cleanup above is only logged and does not hold this up.
    state_ = STATE_UP_TO_DATE;
    LOG_INFO(L"Mises a jour terminees, le jeu est a jour");
    postToUI(EVENT_GAME_UP_TO_DATE);
    postToUI(std::make_shared<EventTemplate<DisplaySummary>>(EVENT_DISPLAY_SUMMARY, buildSummary()));
    postToUI(EVENT_UPDATE_COMPLETE);
    // wcstoul() gives 0 for an empty text or one that is no number, so "1" launches the game while
    // "0" and "yes" do not.
    if (properties().hasProperty(L"GAME_AUTO_LAUNCH")
        && std::wcstoul(properties().getProperty(L"GAME_AUTO_LAUNCH").c_str(), nullptr, 10) != 0)
        launchGame();
}

void Core::launchGame()
{
    if (gameManager_ == nullptr) {
        LOG_ERROR(L"No game launcher in this build : the game cannot be started");
        return;
    }
    gameManager_->launch();
}

void Core::onDefinitionsLoaded(PatchDefinitionsLoadingResult result)
{
    executeInThread([this, result] {
        // This count is the divisor in overallProgress(). It is taken once per load and not
        // lowered as components finish; only changeLanguage() raises it in between.
        componentsToUpdate_ = static_cast<uint32_t>(updateManager().countComponentsNeedingUpdate());
        LOG_DEBUG(L"Composants a mettre a jour : %u", componentsToUpdate_);
        if (result == LOADING_OK) {
            state_ = STATE_DEFINITIONS_LOADED;
            advanceUpdate();
            return;
        }
        // After a failed load the state stays at STATE_LOADING_DEFINITIONS, where advanceUpdate()
        // returns at once. A retry or reinstall answer, or saveOptions(), gets it moving again.
        if (!hasUI())
            return;
        // Formatted before the front end is held: checking the help page can
        // take seconds, and a closing window must not wait for it.
        const AbstractUpdateErrorNotifier::FormattedError error =
            AbstractUpdateErrorNotifier::formatPatchError(result, updateManager().lastDefinitionsDownload());
        withUserInterface([&](UserInterface& front) { front.notify(error, answerFunction()); });
    });
}

void Core::updateUpdater()
{
    postToUI(EVENT_UPDATE_PHASE_STARTED);
    postToUI(EVENT_UPDATER_UPDATE_STARTED);
    // The result only tells whether the request was taken. The outcome arrives later through
    // vantorUpdated() or updateFailed().
    const UpdateRequestResult result = updateManager().updateVantor(this);
    LOG_DEBUG(L"Valeur retour de updateVantor : %d", static_cast<int>(result));
    if (result != UPDATE_REQUEST_NOT_STARTED)
        LOG_INFO(L"Updater has been updated");
    else
        LOG_ERROR(L"Unable to request updater's update");
}

void Core::startComponentUpdate()
{
    postToUI(EVENT_UPDATE_PHASE_STARTED);
    if (gameManager_ != nullptr && gameManager_->isGameOrSoundEngineRunning()) {
        for (const auto& [name, component] : updateManager().components()) {
            // A running game blocks the update only if an installed component would change. Going
            // from 1.0 to 1.1 blocks; a component whose current version is empty is a first
            // installation and does not.
            if (component.isActive() && component.potentialVersion() != component.currentVersion()
                && !component.currentVersion().isEmpty()) {
                postToUI(EVENT_QUIT_GAME_FIRST);
                return;
            }
        }
    }
    postToUI(EVENT_COMPONENT_UPDATES_STARTED);
    const boost::filesystem::path temporary(properties().getProperty(L"VANTOR_TEMP_DIR"));
    // Downloads and extractions go there: never through a link.
    if (!FilesystemUtility::createOwnDirectory(temporary)) {
        const std::wstring last = temporary.filename().wstring();
        LOG_ERROR(L"Unable to create working directory for vantor : %s", last);
        // Only the last part of the path is passed on, not the whole directory.
        postToUI(std::make_shared<EventText>(EVENT_TEMP_DIRECTORY_FAILED, last));
        return;
    }
    requestNextComponentUpdate();
}

// Components are updated one after another. Each success leads from componentUpdateFinished() back
// here until none is left, and advanceUpdate() then falls through to finishUpdate().
void Core::requestNextComponentUpdate()
{
    if (!updateManager().anyComponentNeedsUpdate()) {
        state_ = STATE_UP_TO_DATE;
        advanceUpdate();
        return;
    }
    if (updateManager().updateFirstAvailableComponent(this) != UPDATE_REQUEST_NOT_STARTED)
        return;
    state_ = STATE_UP_TO_DATE;
    advanceUpdate();
}

// The front end may call the result from its own thread. The answer is therefore handed to
// executeInThread() instead of changing the state on the spot. The function captures this and must
// not be called once Core is gone.
AbstractUpdateErrorNotifier::AnswerFunction Core::answerFunction()
{
    return [this](int32_t value) { executeInThread([this, value] { answer(value); }); };
}

void Core::answer(int32_t value)
{
    switch (value) {
    case AbstractUpdateErrorNotifier::ANSWER_CANCEL:
        requestQuit(true);
        break;
    case AbstractUpdateErrorNotifier::ANSWER_REINSTALL:
        // The installation is reset first, so that the definitions loaded by resetUpdate() are
        // judged against the reset state.
        updateManager().resetGameInstallation();
        resetUpdate();
        break;
    case AbstractUpdateErrorNotifier::ANSWER_RETRY:
        // The failed run reports its error before it ends: a retry that
        // found it still running would be told "already being updated" and
        // never hear from it again.
        if (updateManager().anyUpdateRunning())
            updateManager().stopAllUpdateProcesses();
        // A retry starts again from loading the definitions, not from the component that failed.
        state_ = STATE_LOAD_DEFINITIONS;
        advanceUpdate();
        break;
    default:
        break;
    }
}

void Core::resetUpdate()
{
    LOG_DEBUG(L"Reset de l'update");
    // Running processes are stopped before the snapshot is cleared, as their progress callbacks
    // would fill it again.
    updateManager().stopAllUpdateProcesses();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        snapshot_ = PatchFullDescription();
    }
    state_ = STATE_LOAD_DEFINITIONS;
    advanceUpdate();
}

DisplaySummary Core::buildSummary()
{
    DisplaySummary summary;
    const i18n::Language language = i18n::currentLanguage();
    // Inactive components are listed too, with their flag, and the language is read once above so
    // that all names are in the same one.
    for (const auto& [name, component] : updateManager().components())
        summary.entries.push_back({component.displayName(language), component.currentVersion(), component.isActive()});
    summary.gameVersion = updateManager().targetVersion();
    summary.vantorVersion = Version(properties().getProperty(L"VANTOR_VERSION"));
    return summary;
}

// ---------------------------------------------------------------- news

std::wstring Core::newsAddress() const
{
    // The variant follows the chosen language; the generic feed, the
    // language it is published in.
    return properties().newsRssUrl(i18n::currentLanguageCode(), i18n::effectiveLanguageCode());
}

void Core::refreshNews()
{
    if (!hasUI())
        return;
    std::shared_ptr<RSSHelper> previous;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Copied and not moved, so news_ still refers to the old helper until the new one replaces
        // it. The stop below happens outside the lock for the same reason as in shutdown().
        previous = news_;
    }
    if (previous)
        previous->stop();
    auto helper = std::make_shared<RSSHelper>(
        newsAddress(),
        [this](std::list<OrvaneRssItem> items) {
            postToUI(std::make_shared<EventTemplate<std::list<OrvaneRssItem>>>(EVENT_NEWS, std::move(items)));
        },
        UpdateManager::getInstance()->downloaderFactory());
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Stored before start(), so that shutdown() can find and stop a helper that is already
        // loading.
        news_ = helper;
    }
    helper->start();
}

// ---------------------------------------------------------------- language and options

void Core::onLanguageChanged(i18n::Language, i18n::Country)
{
    // The new language is not passed along: changeLanguage() reads the current one when it runs,
    // so after several quick changes the last one counts.
    executeInThread([this] { changeLanguage(); });
    refreshNews();
}

void Core::changeLanguage()
{
    const i18n::Language language = i18n::currentLanguage();
    for (const auto& [name, component] : updateManager().components()) {
        // Components are only ever added here; those of the previous language stay active. The
        // counter grows with each one so that overall progress takes it into account.
        if (!component.isActive() && component.isAvailableFor(language)) {
            updateManager().activateComponent(name);
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            ++componentsToUpdate_;
        }
    }
    if (state_ <= STATE_UPDATING_COMPONENTS) {
        // Nothing needs starting: requestNextComponentUpdate() looks for outdated components after
        // each finished one and so finds those just activated.
        LOG_INFO(L"Language changed, but update not finished => Waiting for the end of the update");
    } else if (state_ == STATE_UP_TO_DATE) {
        // Stepping back to this state makes advanceUpdate() check the components again without
        // reloading definitions or checking the updater.
        state_ = STATE_UPDATING_COMPONENTS;
        advanceUpdate();
    } else {
        LOG_INFO(L"Language changed, and no update running. May need to restart update");
        if (updateManager().anyComponentNeedsUpdate()) {
            LOG_INFO(L"Game installation need update. Reset asked");
            resetUpdate();
        } else {
            LOG_INFO(L"Game installation up-to-date, nothing to do.");
        }
    }
}

void Core::saveOptions()
{
    executeInThread([this] {
        LOG_DEBUG(L"Sauvegarde des options... %i", state_.load());
        if (!Options::getInstance()->save())
            LOG_WARN(L"Impossible de sauvegarder les options");
        switch (state_.load()) {
        case STATE_LOADING_DEFINITIONS:
            // Asked for directly, because advanceUpdate() returns at once in this state. A load
            // that failed earlier is thus repeated after the options are saved.
            updateManager().startLoadingPatchDefinitions(
                [this](PatchDefinitionsLoadingResult result) { onDefinitionsLoaded(result); });
            break;
        case STATE_LOAD_DEFINITIONS:
        case STATE_DEFINITIONS_LOADED:
        case STATE_UPDATING_UPDATER:
        case STATE_UPDATING_COMPONENTS:
            advanceUpdate();
            break;
        default:
            break;
        }
    });
}

// ---------------------------------------------------------------- update listener

void Core::componentUpdateStarted(Component* component)
{
    LOG_INFO(L"Debut de MAJ du Composant %s", component->name());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Negative infinity means that the next progress report goes out without waiting for the
    // minimum interval.
    lastSnapshotTime_ = pt::ptime(pt::neg_infin);
}

void Core::componentUpdateFinished(Component* component, ComponentUpdateResult result)
{
    LOG_INFO(L"Composant %s installe !!!", component->name());
    if (result == COMPONENT_UPDATED) {
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            ++componentsDone_;
        }
        // Passed on instead of started here, so that this callback can return to the run that is
        // just ending before the next one is requested.
        executeInThread([this] { requestNextComponentUpdate(); });
    } else if (result == COMPONENT_RESET_NEEDED) {
        executeInThread([this] { resetUpdate(); });
    }
}

// Counts finished components plus the running one's fraction: with 4 to update, 1 done and the
// next half done, (1 + 0.5) / 4 = 0.375. The value never drops below the last one sent, and a
// count of zero returns that value instead of dividing. The caller holds mutex_.
float Core::overallProgress(float processProgression)
{
    const float count = static_cast<float>(componentsToUpdate_);
    if (std::fabs(count) < 0.0001f)
        return lastProgress_;
    const float progress = (static_cast<float>(componentsDone_) + processProgression) / count;
    return progress < lastProgress_ ? lastProgress_ : progress;
}

bool Core::snapshotDue(const PatchFullDescription& current)
{
    // Before any component has started there is no time to measure from, and nothing is due.
    if (lastSnapshotTime_.is_not_a_date_time())
        return false;
    const pt::ptime time = now();
    // The minimum interval comes first and holds back even a change of step or patch; such a
    // change is still seen on a later call, because the comparison is with the last snapshot sent.
    if (!lastSnapshotTime_.is_neg_infinity()
        && time - lastSnapshotTime_ <= pt::milliseconds(kSnapshotMinimumMilliseconds))
        return false;
    // A new component, patch or step is reported at once, and so is an unchanged state after the
    // repeat interval. Otherwise one of the fractions has to have moved visibly.
    if (current.componentName != snapshot_.componentName || current.fromVersion != snapshot_.fromVersion
        || current.toVersion != snapshot_.toVersion || current.patchCount != snapshot_.patchCount
        || current.patchesInstalled != snapshot_.patchesInstalled || current.step != snapshot_.step
        || lastSnapshotTime_.is_neg_infinity()
        || time - lastSnapshotTime_ > pt::milliseconds(kSnapshotRepeatMilliseconds))
        return true;
    return movedEnough(current.overallProgress, snapshot_.overallProgress)
        || movedEnough(current.patchProgress, snapshot_.patchProgress)
        || movedEnough(current.stepProgress, snapshot_.stepProgress);
}

void Core::progressChanged(Component* component)
{
    const ComponentUpdateProcess& process = component->updateProcess();
    // Holding the shared pointer keeps the patch definition alive to the end of this method, even
    // if the process moves on to another patch.
    const std::shared_ptr<ComponentPatchDefinition> patch = process.currentPatch();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (uiGone_ || ui_ == nullptr || !patch)
        return;
    UpdateManager& manager = updateManager();
    PatchFullDescription current;
    current.componentName = component->displayName(i18n::currentLanguage());
    current.fromVersion = patch->fromVersion();
    current.toVersion = patch->toVersion();
    current.patchesInstalled = static_cast<int32_t>(process.patchesInstalled());
    current.patchCount = static_cast<int32_t>(process.patchCount());
    current.step = process.step();
    current.overallProgress = overallProgress(process.currentProcessProgression());
    current.componentProgress = process.currentProcessProgression();
    current.patchProgress = process.patchProgress();
    current.stepProgress = process.stepProgress();
    if (!snapshotDue(current))
        return;
    // Speeds and sizes play no part in snapshotDue(), so they are gathered only for a snapshot
    // that is really sent.
    current.currentSpeed = process.currentSpeed();
    current.averageSpeed = process.averageSpeed();
    current.componentsDone = componentsDone_;
    current.componentsToUpdate = componentsToUpdate_;
    current.bytesInCurrentFile = process.archiveBytes();
    current.patchDownloadSize = patch->downloadSize();
    current.bytesExpected = process.runDownloadSize();
    current.bytesReceived = process.runBytes();
    current.sizeAfterInstall = manager.sizeAfterInstall();
    current.requiredSize = manager.requiredSize();
    current.usedSize = manager.usedSize();
    // Updated only together with a sent snapshot, so that the lower limit in overallProgress() is
    // a value the front end was given.
    lastProgress_ = current.overallProgress;
    snapshot_ = current;
    lastSnapshotTime_ = now();
    postToUI(std::make_shared<EventTemplate<PatchFullDescription>>(EVENT_PATCH_PROGRESS, snapshot_));
}

void Core::systemRestartRequested(Component*)
{
    // exchange() returns the old value in one atomic step, so only the first request gets through
    // even if two threads arrive together.
    if (restartAnnounced_.exchange(true))
        return;
    // Without a front end nobody can be told about the restart, so the loop is ended instead.
    if (!postToUI(EVENT_SYSTEM_RESTART_NEEDED))
        stop();
}

void Core::componentUpdateFailed(Component*, std::shared_ptr<AbstractUpdateError> error)
{
    LOG_ERROR(L"Error while updating component");
    updateFailed(std::move(error));
}

void Core::progressBlocked(Component*, long seconds)
{
    LOG_DEBUG(L"Blocage de la progression");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (uiGone_)
        return;
    const pt::ptime time = pt::second_clock::universal_time();
    // At most one notice every five minutes: with blocks reported at 0, 3 and 6 minutes, those at
    // 0 and 6 are shown. Negative infinity stands for no notice yet and lets the first one
    // through.
    if (!lastBlockedNotice_.is_neg_infinity() && time - lastBlockedNotice_ < pt::minutes(5))
        return;
    postToUI(std::make_shared<EventTemplate<long>>(EVENT_INSTALL_FROZEN, seconds));
    lastBlockedNotice_ = time;
}

void Core::progressUnblocked(Component*)
{
    // The notice time is left as it is, so a new block soon after this one does not bring a second
    // notice within the five minutes.
    LOG_DEBUG(L"Deblocage de la progression");
}

void Core::vantorUpdated()
{
    LOG_INFO(L"New version of vantor obtained");
    // A full value is sent explicitly before the installed event, so the display ends at 100
    // percent whatever fraction was reported last.
    postToUI(std::make_shared<EventTemplate<float>>(EVENT_UPDATER_PROGRESS, 1.0f));
    postToUI(EVENT_UPDATER_INSTALLED);
}

void Core::progressFraction(float fraction)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Unlike component progress, this is not thinned out: each fraction received is posted while
    // the front end is there.
    if (!uiGone_)
        postToUI(std::make_shared<EventTemplate<float>>(EVENT_UPDATER_PROGRESS, fraction));
}

void Core::updateFailed(std::shared_ptr<AbstractUpdateError> error)
{
    // Saves the slow formatting when there is nobody to show it to. withUserInterface() checks
    // again, as the front end may close in the meantime.
    if (!hasUI())
        return;
    // Formatted before the front end is held (the help page's check can take
    // seconds), so that a closing window never waits for it; handed over
    // under the lock, so that the front end cannot go away meanwhile.
    const AbstractUpdateErrorNotifier::FormattedError formatted = AbstractUpdateErrorNotifier::formatError(error);
    withUserInterface([&](UserInterface& front) { front.notify(formatted, answerFunction()); });
}

} // namespace Vantor
