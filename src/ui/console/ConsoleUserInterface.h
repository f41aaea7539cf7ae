#pragma once

#include "core/LaunchParameters.h"
#include "core/PatchFullDescription.h"
#include "core/UserInterface.h"
#include "events/EventHandler.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Vantor {

// The headless front end: the same event vocabulary as the window, printed
// as text on the standard output, with the answers a person at the window
// would give taken automatically. It runs its own event loop on the thread
// Core starts it on.
class ConsoleUserInterface : public UserInterface {
public:
    // Exit statuses of a console run.
    static constexpr int EXIT_UP_TO_DATE = 0;
    static constexpr int EXIT_UPDATE_ERROR = 1;
    static constexpr int EXIT_ALREADY_RUNNING = 2;
    // Plus the number of the signal that stopped the run, as shells report a
    // program a signal ended: 130 for Ctrl+C, 143 for SIGTERM.
    static constexpr int EXIT_STOPPED_BASE = 128;
    // Update errors answered with "retry" in one run, with the switch "retry".
    static constexpr int kMaximumRetries = 3;

    // How the console waits before it retries. The wait gives false when a
    // stop request cut it short. Empty: the console's own wait, which a stop
    // request ends; tests give one that only records.
    struct Timing {
        std::function<bool(std::chrono::milliseconds)> wait;
    };
    // The wait before the n-th retry of a run: 1 s, 2 s, 4 s..., so that a
    // server that is briefly down has time to come back.
    static std::chrono::seconds retryDelay(int retry);

    // The front end's entry: runs until Core closes it; gives the exit status.
    static int main(const LaunchParameters& launchParameters);

    // play: once the game is up to date, start it (unless Core does so by
    // itself, gameStartsByItself) and stay until Core closes.
    ConsoleUserInterface(std::FILE* output, bool interactiveOutput, bool retryErrors, bool play = false,
                         bool gameStartsByItself = false, Timing timing = {});
    ~ConsoleUserInterface() override;

    // Any thread.
    void postEvent(EventPtr event) override;
    // Hands the error over to the console's own thread.
    void notify(const FormattedError& error, AnswerFunction answer) override;
    // Any thread: the system asked the program to stop (a POSIX signal
    // number). The update stops as a closed window stops it, keeping what
    // was downloaded for the next run, and the run ends with
    // EXIT_STOPPED_BASE + the number.
    void requestStop(int signalNumber);

    // Runs the loop on the calling thread until the close event.
    int run();

    // Fills the placeholders of a translated text, in order, with the
    // arguments already written out; a translation never reads arguments
    // that are not there, whatever its placeholders.
    static std::wstring fill(const std::wstring& text, const std::vector<std::wstring>& arguments);

    // The progress line of a snapshot, in the player's language.
    static std::wstring progressLine(const PatchFullDescription& progress);

private:
    class Loop;

    void handle(const EventPtr& event);
    void showProgress(const PatchFullDescription& progress);
    void showError(const FormattedError& error, const AnswerFunction& answer);
    void stopOnRequest(int signalNumber);
    bool waitUnlessStopped(std::chrono::milliseconds duration);
    void print(const std::wstring& line);
    void endProgressLine();
    void quit(int status);

    std::FILE* output_;
    const bool interactiveOutput_;
    const bool retryErrors_;
    const bool play_;
    const bool gameStartsByItself_;
    bool playRequested_ = false;
    // A play request repeated after the first found no sound engine.
    bool playRepeated_ = false;
    std::unique_ptr<Loop> loop_;
    int status_ = EXIT_UP_TO_DATE;
    int retries_ = 0;
    Timing timing_;
    // Set by requestStop on any thread; ends a retry wait.
    std::mutex stopMutex_;
    std::condition_variable stopHeard_;
    bool stopRequested_ = false;
    // The console's thread: a stop request is being carried out.
    bool stopping_ = false;
    // Between the start of an update and its end: what a stop leaves for
    // the next run.
    bool updateUnfinished_ = false;
    bool progressLineOpen_ = false;
    std::chrono::steady_clock::time_point lastProgressLine_{};
};

} // namespace Vantor
