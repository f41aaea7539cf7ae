#pragma once

#include <wx/icon.h>
#include <wx/string.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

#include <memory>

class wxMenu;
class wxNotificationMessageBase;

namespace Vantor {

class SkinnedWindowOwner;

// The notification-area icon the main window leaves behind while hidden:
// its menu, the balloon and the blinking that asks for the player's
// attention. It talks back through the window's owner. User-interface
// thread only; the timers fire there too.
class SysTrayIcon : public wxTaskBarIcon {
public:
    static constexpr int kBlinkTimerId = 61042;
    static constexpr int kBalloonTimerId = 61043;
    static constexpr int kBlinkPeriodMs = 500;
    // What the notification area holds of a balloon's title and text.
    static constexpr size_t kBalloonTitleLength = 63;
    static constexpr size_t kBalloonTextLength = 255;

    enum MenuId { MENU_PLAY = 1, MENU_OPTIONS = 2, MENU_MAXIMIZE = 3, MENU_EXIT = 4 };

    explicit SysTrayIcon(SkinnedWindowOwner& owner);
    ~SysTrayIcon() override;

    // Puts the icon up; false (and the icon taken down again) when no
    // notification area took it.
    bool install();
    bool isInTray() const { return inTray_; }
    void removeFromTray();
    void startBlinking();
    void showBalloon(const wxString& title, const wxString& text, int durationMs);

    // The toolkit asks for it when the player opens the icon's menu; tests
    // call it to look at the items.
    wxMenu* CreatePopupMenu() override;

    // What the toolkit's events lead to, callable without them.
    void choose(int menuId);
    void onLeftClick();
    void onBlinkTick();
    void onBalloonTimeout();

    // What tests read back.
    bool isBlinking() const { return blinkTimer_.IsRunning(); }
    bool showsAlternateNext() const { return alternateNext_; }
    bool balloonTimerRunning() const { return balloonTimer_.IsRunning(); }
    int balloonTimerInterval() const { return balloonTimer_.GetInterval(); }
    // The balloon on show: empty title and text once hidden.
    const wxString& balloonTitle() const { return balloonTitle_; }
    const wxString& balloonText() const { return balloonText_; }

private:
    const wxIcon& nextIcon() const { return alternateNext_ ? alternateIcon_ : normalIcon_; }
    bool showIcon();
    void showNotification(const wxString& title, const wxString& text);

    SkinnedWindowOwner& owner_;
    bool inTray_ = false;
    wxIcon normalIcon_;
    wxIcon alternateIcon_;
    bool alternateNext_ = false;
    wxTimer blinkTimer_;
    wxTimer balloonTimer_;
    wxString balloonTitle_;
    wxString balloonText_;
    std::unique_ptr<wxNotificationMessageBase> notification_;
};

} // namespace Vantor
