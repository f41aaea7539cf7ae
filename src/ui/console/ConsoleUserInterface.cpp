/*
 * Runs an update without a window. Events posted from any thread wait in a private loop and are
 * handled one at a time on the thread that called run(), where they become printed lines, new
 * events for Core and an exit status. As the handling stays on that one thread, its fields need no
 * lock; only the stop flag is shared, under its own mutex. Leaving takes a detour through Core:
 * quit posts a request, and the loop goes on until the close event arrives.
 */
#include "ui/console/ConsoleUserInterface.h"

#include "core/AbstractUpdateErrorNotifier.h"
#include "core/Core.h"
#include "core/DisplaySummary.h"
#include "core/OrvaneRssItem.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "platform/StopRequests.h"
#include "platform/Terminal.h"
#include "system/CommandLine.h"

#include <algorithm>
#include <cwchar>
#include <list>

namespace Vantor {

namespace {

// How often a progress line is written when the output is not a terminal.
constexpr std::chrono::seconds kProgressLineInterval(3);

// The configuration's values are expanded before fill puts in the arguments, so a file name or an
// address given as an argument is never expanded itself.
std::wstring text(const char* key)
{
    return VantorConfiguration::getInstance()->expand(Translator::translate(key));
}

// The format must take exactly one double. The default writes no decimals, so integer counts can
// be passed as well: 3 gives "3".
std::wstring number(double value, const wchar_t* format = L"%.0f")
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, format, value);
    return buffer;
}

// Takes a fraction, not a percentage: 0.256 gives "25.6". The callers add the sign.
std::wstring percent(float fraction)
{
    return number(fraction * 100.0, L"%.1f");
}

// Seconds left at the average speed, as h:mm:ss; "?" while unknown.
std::wstring remainingTime(const PatchFullDescription& progress)
{
    // Besides meaning "unknown", this test keeps the division below from a zero speed and the
    // difference from falling under zero.
    if (progress.averageSpeed <= 0.0f || progress.bytesExpected <= progress.bytesReceived)
        return L"?";
    const auto seconds = static_cast<long>((progress.bytesExpected - progress.bytesReceived) / progress.averageSpeed);
    wchar_t buffer[32];
    // 3725 seconds give 1, 62 % 60 = 2 and 5, so "1:02:05". Hours are not wrapped into days.
    std::swprintf(buffer, 32, L"%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buffer;
}

// A step outside 1 to 3 is shown as an up-to-date component.
const char* stepKey(int32_t step)
{
    switch (step) {
    case 1: return "I18N_DOWNLOADING_PATCH";
    case 2: return "I18N_UNCOMPRESSING_PATCH";
    case 3: return "I18N_INSTALLING_PATCH";
    default: return "I18N_COMPONENT_UP_TO_DATE";
    }
}

} // namespace

// The console's own queue, drained on the front end's thread.
class ConsoleUserInterface::Loop : public EventHandler {
public:
    explicit Loop(ConsoleUserInterface& owner)
        : owner_(owner)
    {
    }

protected:
    // Runs on the thread that is inside run(), whatever thread posted the event.
    void handleEvent(EventPtr event) override { owner_.handle(event); }

private:
    ConsoleUserInterface& owner_;
};

int ConsoleUserInterface::main(const LaunchParameters& launchParameters)
{
    CommandLine commandLine;
    std::vector<std::wstring> tokens;
    for (const std::string& argument : launchParameters.arguments)
        tokens.push_back(utf8ToWide(argument));
    commandLine.parseArguments(tokens);
    // Core starts the game by itself after the update when told so.
    const bool autoLaunch = VantorConfiguration::getInstance()->getUnsignedProperty(L"GAME_AUTO_LAUNCH") != 0;
    // Automatic launch counts as play, so the console stays open after the update, but it is also
    // passed on its own so that the console does not ask for a second start.
    ConsoleUserInterface console(stdout, platform::standardOutputIsTerminal(), commandLine.hasSwitch(L"retry"),
                                 commandLine.hasSwitch(L"play") || autoLaunch, autoLaunch);
    // Ctrl+C and SIGTERM stop the update between two steps instead of
    // killing the program in the middle of one.
    const std::unique_ptr<platform::StopRequestWatcher> stopRequests =
        platform::StopRequestWatcher::start([&console](int signalNumber) { console.requestStop(signalNumber); });
    // Without a watcher the update still runs. The watcher is declared after the console and so is
    // destroyed before it, which its callback needs because it holds a reference to the console.
    if (!stopRequests)
        LOG_WARN(L"Stop requests (Ctrl+C) will end the program at once");
    return console.run();
}

ConsoleUserInterface::ConsoleUserInterface(std::FILE* output, bool interactiveOutput, bool retryErrors, bool play,
                                           bool gameStartsByItself, Timing timing)
    : output_(output), interactiveOutput_(interactiveOutput), retryErrors_(retryErrors), play_(play),
      gameStartsByItself_(gameStartsByItself),
      loop_(std::make_unique<Loop>(*this)), timing_(std::move(timing))
{
    // The default wait is set here because it needs this object. A wait given by the caller
    // replaces it, and then a stop request does not cut it short by itself.
    if (!timing_.wait)
        timing_.wait = [this](std::chrono::milliseconds duration) { return waitUnlessStopped(duration); };
}

std::chrono::seconds ConsoleUserInterface::retryDelay(int retry)
{
    // The clamp keeps the shift in range: retries 1, 2 and 3 wait 1, 2 and 4 s, zero or less waits
    // 1 s, and from the 11th on it stays at 1024 s.
    return std::chrono::seconds(1 << std::clamp(retry - 1, 0, 10));
}

// Defined here, where Loop is a complete type, as the unique_ptr must be able to delete it.
ConsoleUserInterface::~ConsoleUserInterface() = default;

void ConsoleUserInterface::postEvent(EventPtr event)
{
    loop_->postEvent(std::move(event));
}

// The answer function travels in the event with the error; showError calls it later from the
// console's thread.
void ConsoleUserInterface::notify(const FormattedError& error, AnswerFunction answer)
{
    postEvent(std::make_shared<EventTemplate2<FormattedError, AnswerFunction>>(EVENT_SHOW_UPDATE_ERROR, error,
                                                                               std::move(answer)));
}

void ConsoleUserInterface::requestStop(int signalNumber)
{
    {
        // The flag is set and the wait woken before anything is queued: the console's thread may
        // be inside a retry wait, and could not reach the queued call until that wait ends.
        // Changing the flag under the mutex means a waiter cannot miss the wake-up between its
        // test and its sleep.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopRequested_ = true;
    }
    stopHeard_.notify_all();
    loop_->executeInThread([this, signalNumber] { stopOnRequest(signalNumber); });
}

void ConsoleUserInterface::stopOnRequest(int signalNumber)
{
    // The first request counts. A second Ctrl+C neither changes the status nor posts another quit
    // request.
    if (stopping_)
        return;
    stopping_ = true;
    LOG_INFO(L"Stop requested by signal %i", signalNumber);
    // Assigned directly, unlike in quit, so the signal's status replaces an error recorded
    // earlier.
    status_ = EXIT_STOPPED_BASE + signalNumber;
    if (updateUnfinished_)
        print(text("I18N_UPDATE_STOPPED"));
    Core::getInstance()->postEvent(std::make_shared<EventTemplate<bool>>(EVENT_QUIT_REQUEST, true));
}

// True when the whole duration has passed, false on a stop. The flag is tested before sleeping, so
// a request made earlier ends the wait at once, and a spurious wake-up does not end it.
bool ConsoleUserInterface::waitUnlessStopped(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(stopMutex_);
    return !stopHeard_.wait_for(lock, duration, [this] { return stopRequested_; });
}

int ConsoleUserInterface::run()
{
    Core& core = *Core::getInstance();
    // Posted before the loop runs; what Core sends back in the meantime waits in the loop's queue.
    core.postEvent(std::make_shared<EventUIStarted>(this));
    loop_->run(100);
    // The last output may be a progress line still open, which would leave the shell's prompt on
    // the same line.
    endProgressLine();
    core.uiClosing();
    // Handed over before the ended event, the last moment at which Core can still be used.
    core.setUserInterfaceStatus(status_);
    // Core may be gone as soon as it has this event: nothing of it is used
    // afterwards.
    core.postEvent(std::make_shared<Event>(EVENT_UI_ENDED));
    return status_;
}

void ConsoleUserInterface::quit(int status)
{
    // The first failure is kept: after EXIT_UPDATE_ERROR, a later quit(EXIT_UP_TO_DATE) still ends
    // the run with 1.
    if (status_ == EXIT_UP_TO_DATE)
        status_ = status;
    Core::getInstance()->postEvent(std::make_shared<EventTemplate<bool>>(EVENT_QUIT_REQUEST, true));
}

void ConsoleUserInterface::handle(const EventPtr& event)
{
    // The kind tells which payload the event carries. The casts below are unchecked, so a kind
    // must be posted with exactly the template its case names.
    switch (event->kind) {
    // The one event that ends the loop; every other way out first asks Core to quit.
    case EVENT_CLOSE_WINDOW:
        loop_->stop();
        break;
    case EVENT_CONFIRM_QUIT:
        // Nobody to ask: the console was asked to quit, so it quits.
        quit(status_);
        break;
    case EVENT_UPDATE_COMPLETE:
        updateUnfinished_ = false;
        print(text("I18N_UPDATE_DONE"));
        if (!play_) {
            quit(EXIT_UP_TO_DATE);
        } else if (!gameStartsByItself_ && !playRequested_) {
            // As the play button, once: the game's own part downloads end
            // with this event too. Core closes the console when the last
            // game has ended.
            playRequested_ = true;
            Core::getInstance()->postEvent(std::make_shared<Event>(EVENT_PLAY));
        }
        break;
    case EVENT_UPDATER_INSTALLED:
        updateUnfinished_ = false;
        print(text("I18N_RESTARTING_VANTOR"));
        // No quit here: the loop keeps running until the close event comes.
        Core::getInstance()->postEvent(std::make_shared<Event>(EVENT_LAUNCH_UPDATER_COPY));
        break;
    case EVENT_SYSTEM_RESTART_NEEDED:
        print(text("I18N_REBOOT_NEEDED"));
        quit(EXIT_UP_TO_DATE);
        break;
    case EVENT_QUIT_GAME_FIRST:
        print(text("I18N_QUIT_GAME_BEFORE_UPDATE"));
        quit(EXIT_UPDATE_ERROR);
        break;
    case EVENT_COMPONENT_UPDATES_STARTED:
        updateUnfinished_ = true;
        print(text("I18N_UPDATING_GAME"));
        break;
    case EVENT_UPDATER_UPDATE_STARTED:
        updateUnfinished_ = true;
        print(text("I18N_UPDATING_VANTOR"));
        break;
    case EVENT_PATCH_PROGRESS:
        showProgress(static_cast<EventTemplate<PatchFullDescription>&>(*event).value);
        break;
    case EVENT_GAME_UP_TO_DATE:
        updateUnfinished_ = false;
        print(text("I18N_GAME_UP_TO_DATE"));
        break;
    case EVENT_UPDATER_PROGRESS:
        print(text("I18N_UPDATING_VANTOR") + L" " + percent(static_cast<EventTemplate<float>&>(*event).value) + L"%");
        break;
    case EVENT_DISPLAY_SUMMARY: {
        const DisplaySummary& summary = static_cast<EventTemplate<DisplaySummary>&>(*event).value;
        print(fill(text("I18N_UI_SUMMARY"), {summary.gameVersion.toDisplayString()}));
        // The mark "(-)" stands behind the entries that are not active.
        for (const DisplaySummary::Entry& entry : summary.entries)
            print(L"  " + entry.displayName + L" " + entry.version.toDisplayString() + (entry.active ? L"" : L" (-)"));
        break;
    }
    case EVENT_NEWS:
        for (const OrvaneRssItem& item : static_cast<EventTemplate<std::list<OrvaneRssItem>>&>(*event).value)
            print(L"News: " + item.title);
        break;
    case EVENT_TEMP_DIRECTORY_FAILED: {
        const std::wstring& name = static_cast<EventText&>(*event).value;
        print(name.empty() ? text("I18N_CANT_ACCESS_FILE") : fill(text("I18N_CANT_ACCESS_FILE_WITH_FILENAME"), {name}));
        quit(EXIT_UPDATE_ERROR);
        break;
    }
    case EVENT_INSTALL_FROZEN:
        // The window offers to give up; the console keeps waiting, as its retry does.
        print(fill(text("I18N_FREEZE_INSTALL"), {number(static_cast<EventTemplate<long>&>(*event).value)}));
        break;
    case EVENT_SHOW_UPDATE_ERROR: {
        auto& error = static_cast<EventTemplate2<FormattedError, AnswerFunction>&>(*event);
        showError(error.first, error.second);
        break;
    }
    case EVENT_SOUND_ENGINE_MISSING:
        print(text("I18N_NO_SOUND_ENGINE"));
        // The first request started no game; a player would press play
        // again, which starts it without sound.
        if (play_ && !playRepeated_) {
            // Set before the repeat, so a second report of a missing sound engine is printed but
            // starts no endless exchange of requests.
            playRepeated_ = true;
            Core::getInstance()->postEvent(std::make_shared<Event>(EVENT_PLAY));
        }
        break;
    case EVENT_GAME_EXECUTABLE_MISSING:
        print(text("I18N_NO_GAME_EXE"));
        quit(EXIT_UPDATE_ERROR);
        break;
    case EVENT_ALREADY_RUNNING:
        print(text("I18N_UPDATER_ALREADY_LAUNCHED"));
        quit(EXIT_ALREADY_RUNNING);
        break;
    // Known events with nothing to print, listed so that they do not reach the warning for unknown
    // ones.
    case EVENT_UPDATE_PHASE_STARTED:
    case EVENT_NOTHING_TO_UPDATE:
    case EVENT_GAME_STARTED_MINIMIZE:
    case EVENT_GAME_STARTED_TO_TRAY:
    case EVENT_REMOTE_UPDATE_FAILED:
    case EVENT_REMOTE_UPDATE_STEP:
        break;
    default:
        LOG_WARN(L"Event recu inconnu : type %i", event->kind);
    }
}

void ConsoleUserInterface::showError(const FormattedError& error, const AnswerFunction& answer)
{
    endProgressLine();
    print(error.text);
    // What a player needs to tell the publisher: which address failed.
    if (!error.failedAddress.empty())
        print(fill(text("I18N_FAILED_ADDRESS"), {error.failedAddress}));
    if (!error.helpUrl.empty())
        print(error.helpUrl);
    const bool canRetry = (error.answers & ANSWER_RETRY) != 0;
    // The answer stays cancel unless the wait before a retry runs to its end.
    int32_t choice = ANSWER_CANCEL;
    // The count covers the whole run, not one error: with retries on, three retryable errors get
    // 1, 2 and 4 s, and a fourth is cancelled with the error status. During a stop the status is
    // left alone, so that the signal's number survives.
    if (retryErrors_ && canRetry && retries_ < kMaximumRetries && !stopping_) {
        ++retries_;
        const std::chrono::seconds delay = retryDelay(retries_);
        print(L"-> retry " + number(retries_) + L"/" + number(kMaximumRetries) + L" in "
              + number(static_cast<double>(delay.count())) + L" s");
        if (timing_.wait(delay))
            choice = ANSWER_RETRY;
    } else if (!stopping_) {
        status_ = EXIT_UPDATE_ERROR;
    }
    // The asker decides what follows from the answer, so no quit is requested here; an empty
    // function is allowed.
    if (answer)
        answer(choice);
}

void ConsoleUserInterface::showProgress(const PatchFullDescription& progress)
{
    const auto now = std::chrono::steady_clock::now();
    // Off a terminal, snapshots less than 3 s after the last written line are dropped: of those at
    // 0, 1, 2 and 3 s, the first and the last are written.
    if (!interactiveOutput_ && now - lastProgressLine_ < kProgressLineInterval)
        return;
    lastProgressLine_ = now;
    const std::wstring line = progressLine(progress);
    // The carriage return goes back to the first column and the escape sequence clears the rest,
    // so a shorter line leaves no remains of a longer one.
    if (interactiveOutput_) {
        // One line, written over in place.
        std::fprintf(output_, "\r\033[K%s", wideToUtf8(line).c_str());
        // No newline ends this text, so a buffered output could hold it back without the flush.
        std::fflush(output_);
        progressLineOpen_ = true;
    } else {
        print(line);
    }
}

std::wstring ConsoleUserInterface::progressLine(const PatchFullDescription& progress)
{
    // The patch being worked on is the one after those installed; the minimum stops the end of a
    // run from showing 6 of 5.
    const int32_t patchIndex = std::min(progress.patchesInstalled + 1, progress.patchCount);
    // Everything after the component's name measures the same thing: that
    // component's run, all of its patches. With several components, their
    // count comes first.
    std::wstring line;
    if (progress.componentsToUpdate > 1)
        line = L"(" + number(std::min(progress.componentsDone + 1, progress.componentsToUpdate)) + L"/"
            + number(progress.componentsToUpdate) + L") ";
    // The speed shown is the current one, but the time left comes from the average, so the two
    // need not agree.
    line += progress.componentName + L" " + progress.fromVersion.toDisplayString() + L" -> "
        + progress.toVersion.toDisplayString() + L" | "
        + fill(text(stepKey(progress.step)), {number(patchIndex), number(progress.patchCount)}) + L" | "
        + percent(progress.componentProgress) + L"% | "
        + AbstractUpdateErrorNotifier::sizeText(progress.bytesReceived) + L"/"
        + AbstractUpdateErrorNotifier::sizeText(progress.bytesExpected) + L" | "
        + AbstractUpdateErrorNotifier::speedText(progress.currentSpeed) + L" | " + remainingTime(progress);
    return line;
}

void ConsoleUserInterface::endProgressLine()
{
    if (!progressLineOpen_)
        return;
    std::fputc('\n', output_);
    progressLineOpen_ = false;
}

void ConsoleUserInterface::print(const std::wstring& line)
{
    // Closes an open progress line first, so that messages start on a line of their own; output
    // written past this method would be glued to it.
    endProgressLine();
    // The text is an argument, not the format, so percent signs in it are printed as they are.
    std::fprintf(output_, "%s\n", wideToUtf8(line).c_str());
    std::fflush(output_);
}

std::wstring ConsoleUserInterface::fill(const std::wstring& text, const std::vector<std::wstring>& arguments)
{
    return Translator::fill(text, arguments);
}

} // namespace Vantor
