#include "ui/wx/SysTrayIcon.h"

#include "core/config/Logger.h"
#include "i18n/Translator.h"
#include "ui/wx/ResourcesManager.h"
#include "ui/wx/SkinResources.h"
#include "ui/wx/SkinnedWindowOwner.h"

#include <wx/notifmsg.h>
#include <wx/generic/notifmsg.h>
#include <wx/menu.h>

namespace Vantor {

namespace {

wxString text(const char* key)
{
    return Translator::translate(key);
}

wxIcon iconFrom(const wxBitmap& bitmap)
{
    wxIcon icon;
    if (bitmap.IsOk())
        icon.CopyFromBitmap(bitmap);
    return icon;
}

} // namespace

SysTrayIcon::SysTrayIcon(SkinnedWindowOwner& owner)
    : owner_(owner)
    , normalIcon_(ResourcesManager::gameIcon())
    , alternateIcon_(iconFrom(skinBitmap("GAME_ICON_ALTERNATE")))
    , blinkTimer_(this, kBlinkTimerId)
    , balloonTimer_(this, kBalloonTimerId)
{
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onBlinkTick(); }, kBlinkTimerId);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onBalloonTimeout(); }, kBalloonTimerId);
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { onLeftClick(); });
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { choose(event.GetId()); }, MENU_PLAY, MENU_EXIT);
}

SysTrayIcon::~SysTrayIcon()
{
    LOG_DEBUG(L"Destructeur du SysTrayIcon");
    blinkTimer_.Stop();
    balloonTimer_.Stop();
    if (notification_)
        notification_->Close();
    if (IsIconInstalled())
        RemoveIcon();
}

bool SysTrayIcon::showIcon()
{
    return SetIcon(nextIcon(), text("I18N_TASKBAR_NAME"));
}

bool SysTrayIcon::install()
{
    // On X11 the toolkit keeps an icon object whether or not a notification
    // area exists to embed it, so its answer alone would hide a missing one.
    if (showIcon() && IsIconInstalled() && IsAvailable()) {
        inTray_ = true;
        return true;
    }
    LOG_ERROR(L"Unable to install SysTrayIcon");
    RemoveIcon();
    return false;
}

void SysTrayIcon::removeFromTray()
{
    if (IsIconInstalled())
        RemoveIcon();
    blinkTimer_.Stop();
    inTray_ = false;
}

void SysTrayIcon::startBlinking()
{
    blinkTimer_.Start(kBlinkPeriodMs);
}

void SysTrayIcon::onBlinkTick()
{
    // Setting an icon installs it: a tick that outlived the tray must not
    // bring the icon back.
    if (!inTray_)
        return;
    showIcon();
    alternateNext_ = !alternateNext_;
}

void SysTrayIcon::showBalloon(const wxString& title, const wxString& text, int durationMs)
{
    balloonTimer_.Stop();
    showNotification(title.Left(kBalloonTitleLength), text.Left(kBalloonTextLength));
    balloonTimer_.StartOnce(durationMs);
}

void SysTrayIcon::onBalloonTimeout()
{
    showNotification(wxString(), wxString());
}

void SysTrayIcon::showNotification(const wxString& title, const wxString& text)
{
    balloonTitle_ = title;
    balloonText_ = text;
#ifdef __WXMSW__
    ShowBalloon(title, text, 0, wxICON_INFORMATION);
#else
    // Icons in an X11 notification area have no balloons of their own: the
    // desktop's notifications stand in, and where no notification service
    // answers, the toolkit's own small popup does.
    if (notification_) {
        notification_->Close();
        notification_.reset();
    }
    if (title.empty() && text.empty())
        return;
    notification_ = std::make_unique<wxNotificationMessage>(title, text, nullptr, wxICON_INFORMATION);
    if (notification_->Show(wxNotificationMessage::Timeout_Never))
        return;
    notification_ = std::make_unique<wxGenericNotificationMessage>(title, text, nullptr, wxICON_INFORMATION);
    notification_->Show(wxNotificationMessage::Timeout_Never);
#endif
}

wxMenu* SysTrayIcon::CreatePopupMenu()
{
    blinkTimer_.Stop();
    auto* menu = new wxMenu;
    menu->Append(MENU_PLAY, text("I18N_SYSTRAY_PLAY"));
    menu->Enable(MENU_PLAY, owner_.playEnabled());
    menu->AppendSeparator();
    menu->Append(MENU_OPTIONS, text("I18N_SYSTRAY_OPTIONS"));
    menu->Append(MENU_MAXIMIZE, text("I18N_SYSTRAY_MAXIMIZE"));
    menu->Append(MENU_EXIT, text("I18N_SYSTRAY_EXIT"));
    return menu;
}

void SysTrayIcon::choose(int menuId)
{
    switch (menuId) {
    case MENU_PLAY:
        // The menu was built earlier; the update may have changed since.
        if (owner_.playEnabled())
            owner_.requestPlay();
        break;
    case MENU_OPTIONS:
        LOG_DEBUG(L"Menu Options");
        owner_.openOptions();
        break;
    case MENU_MAXIMIZE:
        LOG_DEBUG(L"Menu Maximize");
        owner_.restoreMainWindow();
        removeFromTray();
        break;
    case MENU_EXIT:
        LOG_DEBUG(L"Menu Exit");
        owner_.requestQuit(false);
        break;
    default:
        break;
    }
}

void SysTrayIcon::onLeftClick()
{
    LOG_DEBUG(L"Systray clicked - RestoreWindow");
    owner_.restoreMainWindow();
    owner_.bringToFront();
    removeFromTray();
}

} // namespace Vantor
