#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Vantor {

// What keeps the program from quitting at once, carried by EVENT_CONFIRM_QUIT
// as bits: the front end asks the player to confirm.
enum QuitBlocker : int32_t {
    QUIT_BLOCKED_BY_UPDATE = 1,
    QUIT_BLOCKED_BY_GAME = 2,
};

// The kinds of event exchanged between the front end, Core, the game manager,
// the remote-control frame and the news reader. "UI" is the front end.
enum EventKind : int32_t {
    EVENT_EXECUTE_IN_THREAD = 0,        // any thread -> a loop: run the carried function there
    EVENT_PLAY = 1,                     // UI -> Core: start the game once the update is finished
    EVENT_LAUNCH_UPDATER_COPY = 2,      // UI -> Core: restart acknowledged, start the updater's copy
    EVENT_QUIT_REQUEST = 3,             // UI, game manager -> Core: bool, true closes at once
    EVENT_UI_STARTED = 4,               // UI -> Core: the window is up
    EVENT_UI_ENDED = 5,                 // UI thread -> Core: the window loop has ended
    EVENT_CLOSE_WINDOW = 6,             // Core -> UI
    EVENT_CONFIRM_QUIT = 7,             // Core -> UI: int, the QuitBlocker bits
    EVENT_GAME_STARTED_MINIMIZE = 8,    // game manager -> UI
    EVENT_GAME_STARTED_TO_TRAY = 9,     // game manager -> UI
    EVENT_REMOTE_UPDATE_FAILED = 10,    // remote-control frame -> UI
    EVENT_UPDATE_COMPLETE = 11,         // Core -> UI: the play button may be used
    EVENT_UPDATE_PHASE_STARTED = 12,    // Core -> UI
    EVENT_UPDATER_INSTALLED = 13,       // Core -> UI: announce the restart, answer with kind 2
    EVENT_SYSTEM_RESTART_NEEDED = 14,   // install action -> UI
    EVENT_QUIT_GAME_FIRST = 15,         // Core -> UI
    EVENT_COMPONENT_UPDATES_STARTED = 16, // Core -> UI
    EVENT_UPDATER_UPDATE_STARTED = 17,  // Core -> UI
    EVENT_PATCH_PROGRESS = 18,          // Core -> UI: progress snapshot
    EVENT_NOTHING_TO_UPDATE = 19,       // Core -> UI
    EVENT_GAME_UP_TO_DATE = 20,         // Core -> UI
    EVENT_UPDATER_PROGRESS = 21,        // Core -> UI: float 0..1
    EVENT_REMOTE_UPDATE_STEP = 22,      // remote-control frame -> UI
    EVENT_DISPLAY_SUMMARY = 23,         // Core -> UI
    EVENT_NEWS = 24,                    // news reader -> UI
    EVENT_TEMP_DIRECTORY_FAILED = 27,   // Core -> UI: text, the directory's last path element
    EVENT_INSTALL_FROZEN = 28,          // Core -> UI: whole seconds since the last progress
    EVENT_SHOW_UPDATE_ERROR = 29,       // UI's error notifier -> UI: error and answer function
    EVENT_SOUND_ENGINE_MISSING = 30,    // game manager -> UI
    EVENT_GAME_EXECUTABLE_MISSING = 31, // game manager -> UI
    EVENT_ALREADY_RUNNING = 32,         // Core -> UI: another instance holds the lock
};

// A notification handled on the receiver's own thread. Created with new,
// owned by shared pointers from then on.
class Event {
public:
    explicit Event(int32_t kind) : kind(kind) {}
    virtual ~Event() = default;

    const int32_t kind;
};

using EventPtr = std::shared_ptr<Event>;

// An event with one value.
template <class T>
class EventTemplate : public Event {
public:
    EventTemplate(int32_t kind, T value) : Event(kind), value(std::move(value)) {}
    T value;
};

// An event with two values.
template <class T1, class T2>
class EventTemplate2 : public Event {
public:
    EventTemplate2(int32_t kind, T1 first, T2 second) : Event(kind), first(std::move(first)), second(std::move(second)) {}
    T1 first;
    T2 second;
};

class EventText : public EventTemplate<std::wstring> {
public:
    EventText(int32_t kind, std::wstring text) : EventTemplate<std::wstring>(kind, std::move(text)) {}
};

class IEventHandler;

// The window is up; the value is the front end to post to.
class EventUIStarted : public Event {
public:
    explicit EventUIStarted(IEventHandler* ui) : Event(EVENT_UI_STARTED), ui(ui) {}
    IEventHandler* const ui;
};

// Carries a function to run on the receiving loop's thread.
class ExecuteInThreadEvent : public Event {
public:
    explicit ExecuteInThreadEvent(std::function<void()> function)
        : Event(EVENT_EXECUTE_IN_THREAD), function_(std::move(function))
    {
    }
    virtual void execute()
    {
        if (function_)
            function_();
    }

private:
    std::function<void()> function_;
};

// Anything that accepts events from other threads.
class IEventHandler {
public:
    virtual ~IEventHandler() = default;
    virtual void postEvent(EventPtr event) = 0;
};

} // namespace Vantor
