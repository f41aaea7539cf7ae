#include "ui/console/ConsoleUserInterface.h"

#include "core/AbstractUpdateErrorNotifier.h"
#include "core/Core.h"
#include "core/DisplaySummary.h"
#include "core/OrvaneRssItem.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "system/CommandLine.h"

#include <unistd.h>

#include <cwchar>
#include <list>

namespace Vantor {

namespace {

// How often a progress line is written when the output is not a terminal.
constexpr std::chrono::seconds kProgressLineInterval(3);

std::wstring text(const char* key)
{
    return VantorConfiguration::getInstance()->expand(Translator::translate(key));
}

std::wstring number(double value, const wchar_t* format = L"%.0f")
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, format, value);
    return buffer;
}

std::wstring percent(float fraction)
{
    return number(fraction * 100.0, L"%.1f");
}

// Seconds left at the average speed, as h:mm:ss; "?" while unknown.
std::wstring remainingTime(const PatchFullDescription& progress)
{
    if (progress.averageSpeed <= 0.0f || progress.bytesExpected <= progress.bytesReceived)
        return L"?";
    const auto seconds = static_cast<long>((progress.bytesExpected - progress.bytesReceived) / progress.averageSpeed);
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buffer;
}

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
    ConsoleUserInterface console(stdout, ::isatty(STDOUT_FILENO) == 1, commandLine.hasSwitch(L"retry"),
                                 commandLine.hasSwitch(L"play") || autoLaunch, autoLaunch);
    return console.run();
}

ConsoleUserInterface::ConsoleUserInterface(std::FILE* output, bool interactiveOutput, bool retryErrors, bool play,
                                           bool gameStartsByItself)
    : output_(output), interactiveOutput_(interactiveOutput), retryErrors_(retryErrors), play_(play),
      gameStartsByItself_(gameStartsByItself),
      loop_(std::make_unique<Loop>(*this))
{
}

ConsoleUserInterface::~ConsoleUserInterface() = default;

void ConsoleUserInterface::postEvent(EventPtr event)
{
    loop_->postEvent(std::move(event));
}

void ConsoleUserInterface::notify(const FormattedError& error, AnswerFunction answer)
{
    postEvent(std::make_shared<EventTemplate2<FormattedError, AnswerFunction>>(EVENT_SHOW_UPDATE_ERROR, error,
                                                                               std::move(answer)));
}

int ConsoleUserInterface::run()
{
    Core& core = *Core::getInstance();
    core.postEvent(std::make_shared<EventUIStarted>(this));
    loop_->run(100);
    endProgressLine();
    core.uiClosing();
    core.setUserInterfaceStatus(status_);
    // Core may be gone as soon as it has this event: nothing of it is used
    // afterwards.
    core.postEvent(std::make_shared<Event>(EVENT_UI_ENDED));
    return status_;
}

void ConsoleUserInterface::quit(int status)
{
    if (status_ == EXIT_UP_TO_DATE)
        status_ = status;
    Core::getInstance()->postEvent(std::make_shared<EventTemplate<bool>>(EVENT_QUIT_REQUEST, true));
}

void ConsoleUserInterface::handle(const EventPtr& event)
{
    switch (event->kind) {
    case EVENT_CLOSE_WINDOW:
        loop_->stop();
        break;
    case EVENT_CONFIRM_QUIT:
        // Nobody to ask: the console was asked to quit, so it quits.
        quit(status_);
        break;
    case EVENT_UPDATE_COMPLETE:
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
        print(text("I18N_RESTARTING_VANTOR"));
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
        print(text("I18N_UPDATING_GAME"));
        break;
    case EVENT_UPDATER_UPDATE_STARTED:
        print(text("I18N_UPDATING_VANTOR"));
        break;
    case EVENT_PATCH_PROGRESS:
        showProgress(static_cast<EventTemplate<PatchFullDescription>&>(*event).value);
        break;
    case EVENT_GAME_UP_TO_DATE:
        print(text("I18N_GAME_UP_TO_DATE"));
        break;
    case EVENT_UPDATER_PROGRESS:
        print(text("I18N_UPDATING_VANTOR") + L" " + percent(static_cast<EventTemplate<float>&>(*event).value) + L"%");
        break;
    case EVENT_DISPLAY_SUMMARY: {
        const DisplaySummary& summary = static_cast<EventTemplate<DisplaySummary>&>(*event).value;
        print(fill(text("I18N_UI_SUMMARY"), {summary.gameVersion.toDisplayString()}));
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
    if (!error.helpUrl.empty())
        print(error.helpUrl);
    const bool canRetry = (error.answers & ANSWER_RETRY) != 0;
    int32_t choice = ANSWER_CANCEL;
    if (retryErrors_ && canRetry && retries_ < kMaximumRetries) {
        ++retries_;
        choice = ANSWER_RETRY;
        print(L"-> retry " + number(retries_) + L"/" + number(kMaximumRetries));
    } else {
        status_ = EXIT_UPDATE_ERROR;
    }
    if (answer)
        answer(choice);
}

void ConsoleUserInterface::showProgress(const PatchFullDescription& progress)
{
    const auto now = std::chrono::steady_clock::now();
    if (!interactiveOutput_ && now - lastProgressLine_ < kProgressLineInterval)
        return;
    lastProgressLine_ = now;
    const int32_t patchIndex = std::min(progress.patchesInstalled + 1, progress.patchCount);
    std::wstring line = progress.componentName + L" " + progress.fromVersion.toDisplayString() + L" -> "
        + progress.toVersion.toDisplayString() + L" | "
        + fill(text(stepKey(progress.step)), {number(patchIndex), number(progress.patchCount)}) + L" | "
        + percent(progress.overallProgress) + L"% | "
        + AbstractUpdateErrorNotifier::sizeText(progress.bytesReceived) + L"/"
        + AbstractUpdateErrorNotifier::sizeText(progress.bytesExpected) + L" | "
        + AbstractUpdateErrorNotifier::speedText(progress.currentSpeed) + L" | " + remainingTime(progress);
    if (interactiveOutput_) {
        // One line, written over in place.
        std::fprintf(output_, "\r\033[K%s", wideToUtf8(line).c_str());
        std::fflush(output_);
        progressLineOpen_ = true;
    } else {
        print(line);
    }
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
    endProgressLine();
    std::fprintf(output_, "%s\n", wideToUtf8(line).c_str());
    std::fflush(output_);
}

std::wstring ConsoleUserInterface::fill(const std::wstring& text, const std::vector<std::wstring>& arguments)
{
    std::wstring result;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%' || i + 1 >= text.size()) {
            result += text[i];
            continue;
        }
        if (text[i + 1] == L'%') {
            result += L'%';
            ++i;
            continue;
        }
        // Flags, width, precision and length, then the conversion letter.
        size_t end = i + 1;
        while (end < text.size() && std::wcschr(L"-+ #0123456789.lhzjtLq", text[end]) != nullptr)
            ++end;
        if (end >= text.size() || std::wcschr(L"diouxXeEfFgGsSc", text[end]) == nullptr) {
            result += text[i];
            continue;
        }
        result += next < arguments.size() ? arguments[next] : std::wstring();
        ++next;
        i = end;
    }
    return result;
}

} // namespace Vantor
