#pragma once

namespace Vantor {

// What the skinned window asks of the object that owns it (the application
// object in the program, a recording stand-in in tests). Every call comes on
// the user-interface thread.
class SkinnedWindowOwner {
public:
    virtual ~SkinnedWindowOwner() = default;

    virtual void requestPlay() = 0;
    // force: quit even if the update or the game is running.
    virtual void requestQuit(bool force) = 0;
    // The window is being destroyed: nothing may be sent to it any more.
    virtual void windowDestroyed() = 0;
    // The options dialog was confirmed.
    virtual void saveOptions() = 0;
    // Whether the update is complete and play may be asked for.
    virtual bool playEnabled() const = 0;
    // What the tray icon asks for when the player leaves the tray or wants
    // the options.
    virtual void restoreMainWindow() = 0;
    virtual void bringToFront() = 0;
    virtual void openOptions() = 0;
};

} // namespace Vantor
