#pragma once

#include "core/OrvaneRssItem.h"
#include "i18n/i18n.h"
#include "ui/wx/GeneratedTestFrame.h"
#include "ui/wx/InfoLines.h"
#include "ui/wx/PlayGuard.h"
#include "ui/wx/component/ListDataEventListener.h"
#include "ui/wx/component/LogsData.h"
#include "ui/wx/component/NewsData.h"
#include "ui/wx/component/SkinnedBackground.h"

#include <wx/bitmap.h>

#include <array>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace Vantor {

template <typename T>
class CustomList;
class FlagsBar;
class wxGUIOptions;
class SkinnedWindowOwner;
class SysTrayIcon;

// The main window's behaviour: progress bars that skip unchanged values,
// the status lines, the news, the play guard, the flags and the language,
// minimising, closing. Everything runs on the user-interface thread; it
// talks back only through its owner.
class GenericSkinnedWindow : public GeneratedTestFrame,
                             public SkinnedBackground,
                             public ListDataEventListener<NewsData>,
                             public ListDataEventListener<LogsData> {
public:
    // The text colours of the four status-line styles.
    static const std::array<wxColour, 4> kStyleColours;
    static const wxColour kListBackground;

    GenericSkinnedWindow(SkinnedWindowOwner& owner, PlayGuard::Clock clock = {});
    ~GenericSkinnedWindow() override;

    void showMainProgress(bool visible);
    void setMainProgress(float fraction);
    void setMainProgressText(const std::wstring& text);
    void showSubProgress(bool visible);
    void setSubProgress(float fraction);
    void setSubProgressText(const std::wstring& text);

    void setInfoLine(const std::wstring& key, const std::wstring& text, int style);
    void appendInfoLine(const std::wstring& text, int style);
    void clearInfoLines();

    void enablePlay(bool enabled);
    void selectNewsTab();
    void setNews(const std::list<OrvaneRssItem>& items);

    void restoreWindow();
    void bringToFront();
    void minimiseWindow();
    void hideToTray();
    bool isInTray() const;
    void attractAttention();
    void showTrayBalloon(const std::wstring& title, const std::wstring& text, int timeoutMs);
    void openOptions(int tab = -1);

    // What tests and the application object read back.
    const InfoLines& infoLines() const { return infoLines_; }
    bool playButtonEnabled() const { return playEnabled_; }
    CustomProgressBar& mainProgressBar() { return *mainProgress_; }
    CustomProgressBar& subProgressBar() { return *subProgress_; }
    int newsCount() const;
    const NewsData& news(int index) const;
    int selectedTab() const;
    int newsTab() const { return newsTab_; }
    int logTab() const { return logTab_; }
    SysTrayIcon& trayIcon() { return *tray_; }
    // Where a control is on the screen, for tests that click it.
    wxRect playButtonScreenRect() const;

    // Draws the skin's background behind transparent controls.
    void drawBackground(wxDC& dc, const wxRect& areaInParent) override;

    void onClick(const NewsData& entry) override;
    void onClick(const LogsData& entry) override;

    // The progress bars' range: a fraction becomes a value of that many steps.
    static constexpr int kProgressRange = 10000;

protected:
    // The play button's normal, hover and pressed images for a language.
    struct PlayImages {
        wxBitmap normal;
        wxBitmap hover;
        wxBitmap pressed;
    };

    // Builds the lists, flags and options-driven parts; called by the
    // derived window's constructor once its own images are loaded, since the
    // first onLanguageChanged asks it for them.
    void build();

    void onCloseRequest(wxCloseEvent& event) override;
    void onPaint(wxPaintEvent& event) override;
    void onBugReportButton(wxCommandEvent& event) override;
    void onMinimizeButton(wxCommandEvent& event) override;
    void onCloseButton(wxCommandEvent& event) override;
    void onPlayButton(wxCommandEvent& event) override;
    void onOptionsButton(wxCommandEvent& event) override;

    virtual PlayImages playButtonImages(i18n::Country country, i18n::Language language) = 0;
    virtual void onLanguageChanged(i18n::Country country);
    virtual wxBitmap newsCategoryIcon(NewsCategory category, const OrvaneRssItem& item) = 0;
    virtual void afterBuild() = 0;

    SkinnedWindowOwner& owner_;

private:
    void loadSkin();
    void addFlags();
    void onFlagSelected(i18n::Country country);
    void onTabChanged(int index);
    void onBackgroundPress(wxMouseEvent& event);
    void onBackgroundDrag(wxMouseEvent& event);
    void onBackgroundRelease(wxMouseEvent& event);
    void showLines();
    // False when the window was not in the tray.
    bool takeOutOfTray();
    static int steps(float fraction);

    wxBitmap background_;
    CustomList<NewsData>* newsList_ = nullptr;
    CustomList<LogsData>* logList_ = nullptr;
    FlagsBar* flags_ = nullptr;
    // The options dialog, once opened.
    wxGUIOptions* options_ = nullptr;
    // Put up only while the window hides in the notification area.
    std::unique_ptr<SysTrayIcon> tray_;
    int newsTab_ = -1;
    int logTab_ = -1;
    PlayGuard playGuard_;
    InfoLines infoLines_;
    bool playEnabled_ = false;
    // The last value and text each bar was given.
    std::optional<int> lastMain_, lastSub_;
    std::optional<std::wstring> lastMainText_, lastSubText_;
    // Where a drag of the borderless window started, in the window.
    std::optional<wxPoint> dragFrom_;
};

} // namespace Vantor
