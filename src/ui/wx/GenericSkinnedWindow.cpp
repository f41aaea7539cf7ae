/*
 * Gives the skinned main window its behaviour, between the player and an owner that carries out
 * play, quit and saving requests. Construction loads the skin and sets up dragging; build() must
 * follow before the tab pages, lists or flag bar are used. Status lines are kept in a model and
 * copied to the log list, while progress values are compared with the last ones shown to spare
 * needless updates. The chosen tab and the count of tray notices are kept in the options, so they
 * outlast a run.
 */
#include "ui/wx/GenericSkinnedWindow.h"

#include "core/BugReport.h"
#include "core/Options.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "platform/WebBrowser.h"
#include "ui/wx/CustomMessageBox.h"
#include "ui/wx/SkinResources.h"
#include "ui/wx/SkinnedWindowOwner.h"
#include "ui/wx/WindowCapture.h"
#include "ui/wx/SysTrayIcon.h"
#include "ui/wx/component/CustomList.h"
#include "ui/wx/component/CustomProgressBar.h"
#include "ui/wx/component/CustomTabbedPane.h"
#include "ui/wx/component/FlagsBar.h"
#include "ui/wx/component/LogsDataRenderer.h"
#include "ui/wx/component/NewsDataRenderer.h"
#include "ui/wx/component/ShapedBitmapButton.h"
#include "ui/wx/component/TransparentBitmapButton.h"
#include "ui/wx/wxGUIOptions.h"

#include <wx/dcbuffer.h>
#include <wx/region.h>

namespace Vantor {

namespace {

wxString text(const char* key)
{
    return Translator::translate(key);
}

// The countries of the flag bar, in its order.
constexpr i18n::Country kFlagOrder[] = {i18n::COUNTRY_UK, i18n::COUNTRY_FR, i18n::COUNTRY_ES, i18n::COUNTRY_DE,
                                        i18n::COUNTRY_IT, i18n::COUNTRY_PT, i18n::COUNTRY_JP, i18n::COUNTRY_NL,
                                        i18n::COUNTRY_BR, i18n::COUNTRY_US, i18n::COUNTRY_RU};

// A configuration switch is on only at exactly 1; 0 reads as off, and so does 2. The answer serves
// as the default for an option the player may have set.
bool propertyIsOne(const wchar_t* name)
{
    return VantorConfiguration::getInstance()->getUnsignedProperty(name) == 1;
}

// The text of a news item up to its first line break.
std::wstring firstLine(const std::wstring& description)
{
    // Without a line break the search gives npos, and substr then keeps the whole text. A
    // description that begins with a break gives an empty line.
    return description.substr(0, description.find_first_of(L"\r\n"));
}

} // namespace

// The lists' ground: a mid-tone slate on which the news' white titles and
// black dates, and the status lines' colours, all read.
const wxColour GenericSkinnedWindow::kListBackground(104, 112, 128);

// Indexed by a status line's style: 0 is white, 1 green, 2 light blue and 3 red.
const std::array<wxColour, 4> GenericSkinnedWindow::kStyleColours = {
    wxColour(255, 255, 255), wxColour(128, 255, 128), wxColour(88, 232, 255), wxColour(255, 64, 64)};

// Leaves the lists, the tab pages and the flag bar unmade; build() adds them. The tray icon object
// exists from here on, but it is installed only when hideToTray() asks for it.
GenericSkinnedWindow::GenericSkinnedWindow(SkinnedWindowOwner& owner, PlayGuard::Clock clock)
    : GeneratedTestFrame(nullptr)
    , owner_(owner)
    , tray_(std::make_unique<SysTrayIcon>(owner))
    , playGuard_(std::move(clock))
{
    loadSkin();
    // The window is borderless: it is moved by dragging its background.
    Bind(wxEVT_LEFT_DOWN, &GenericSkinnedWindow::onBackgroundPress, this);
    Bind(wxEVT_MOTION, &GenericSkinnedWindow::onBackgroundDrag, this);
    Bind(wxEVT_LEFT_UP, &GenericSkinnedWindow::onBackgroundRelease, this);
    // A window that captures the mouse must handle the loss of the capture, or wxWidgets asserts.
    // The capture is already gone at this point, so the drag is just forgotten and nothing is
    // released.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragFrom_.reset(); });
}

GenericSkinnedWindow::~GenericSkinnedWindow()
{
    // The flag bar floats as a window of its own.
    if (flags_ != nullptr)
        flags_->Destroy();
}

void GenericSkinnedWindow::loadSkin()
{
    background_ = skinBitmap("WND_SKIN_BACKGROUND");
    if (background_.IsOk()) {
        // The window's outline is the background's opaque pixels.
        wxImage outline = background_.ConvertToImage();
        // A window's shape is all or nothing for each pixel, so partial transparency is first cut
        // to a mask. At the default threshold of 128, a pixel with alpha 127 falls outside the
        // window and one with 128 inside.
        if (outline.HasAlpha())
            outline.ConvertAlphaToMask();
        SetShape(wxRegion(wxBitmap(outline)));
    }
    // The pressed and disabled pictures are optional: a null name leaves the button's picture for
    // that state untouched.
    const auto skin = [](BitmapButton* button, const char* normal, const char* hover, const char* pressed = nullptr,
                         const char* disabled = nullptr) {
        button->setNormal(skinBitmap(normal));
        button->setHover(skinBitmap(hover));
        if (pressed != nullptr)
            button->setPressed(skinBitmap(pressed));
        if (disabled != nullptr)
            button->setDisabled(skinBitmap(disabled));
    };
    skin(bugReportButton_, "BTN_BUGREPORT_DEFAULT", "BTN_BUGREPORT_OVER");
    skin(minimizeButton_, "BTN_MINIMIZE_DEFAULT", "BTN_MINIMIZE_OVER", "BTN_MINIMIZE_PRESSED");
    skin(closeButton_, "BTN_CLOSE_DEFAULT", "BTN_CLOSE_OVER", "BTN_CLOSE_PRESSED");
    skin(optionsButton_, "BTN_OPTIONS_DEFAULT", "BTN_OPTIONS_OVER", "BTN_OPTIONS_PRESSED", "BTN_OPTIONS_DISABLED");
    // The play button's other pictures depend on the country and language, so onLanguageChanged()
    // sets them.
    playButton_->setDisabled(skinBitmap("BTN_PLAY_DISABLED"));
    mainProgress_->setRange(kProgressRange);
    subProgress_->setRange(kProgressRange);
}

// Second stage of construction, in an order that matters. The pages must exist before
// onLanguageChanged() labels them, the flag bar before a country is selected in it, and the log
// list before clearInfoLines() redraws it.
void GenericSkinnedWindow::build()
{
    newsList_ = new CustomList<NewsData>(tabs_);
    newsList_->setRenderer(std::make_unique<NewsDataRenderer>());
    newsList_->setListener(this);
    logList_ = new CustomList<LogsData>(tabs_);
    logList_->setRenderer(std::make_unique<LogsDataRenderer>());
    logList_->setListener(this);
    for (wxWindow* list : {static_cast<wxWindow*>(newsList_), static_cast<wxWindow*>(logList_)})
        list->SetBackgroundColour(kListBackground);
    newsTab_ = tabs_->addPage(newsList_, text("I18N_TAB_NEWS_LABEL"));
    logTab_ = tabs_->addPage(logList_, text("I18N_TAB_LOG_LABEL"));

    addFlags();

    const bool bugReport = Options::getInstance()->getBool("Setup.activate_bug_report",
                                                            propertyIsOne(L"ACTIVATE_BUG_REPORT"));
    bugReportButton_->Show(bugReport);

    const i18n::Country country = i18n::displayCountry();
    onLanguageChanged(country);
    flags_->select(country);

    const int tab = Options::getInstance()->getInt("Setup.current_tab_index", 0);
    // The stored index may not fit the pages there are. With two pages, 0 and 1 are accepted,
    // while 2 or -1 leaves the selection alone.
    if (tab >= 0 && tab < tabs_->pageCount())
        tabs_->selectPage(tab);
    // Bound after the stored tab is restored, so that the restoring itself cannot reach
    // onTabChanged() and write the option.
    tabs_->Bind(EVT_TAB_PANEL_CHANGED,
                [this](CustomTabbedPane::TabPanelChangedEvent& event) { onTabChanged(event.index()); });

    playButton_->enable(false);
    clearInfoLines();
    afterBuild();
}

void GenericSkinnedWindow::addFlags()
{
    flags_ = new FlagsBar(this, flagAnchor_);
    for (const i18n::Country country : kFlagOrder) {
        // The picture names come from the country's code, with a suffix for the hover picture. A
        // country without a normal picture is left out of the bar; one without a hover picture is
        // still added, with an invalid bitmap in its place.
        const std::wstring name = L"FLAG_" + i18n::countryCode(country);
        const wxBitmap normal = skinBitmap(name);
        if (!normal.IsOk()) {
            LOG_WARN(L"Unable to load normal flag icon %s", name);
            continue;
        }
        const wxBitmap hover = skinBitmap(name + L"_HOVER");
        if (!hover.IsOk())
            LOG_DEBUG(L"Unable to load rollover flag icon %s", name + L"_HOVER");
        flags_->addFlag(country, normal, hover);
    }
    flags_->Hide();
    Bind(EVT_FLAG_SELECTED, [this](FlagsBar::FlagSelectedEvent& event) { onFlagSelected(event.country()); });
}

// ------------------------------------------------------------- progress

int GenericSkinnedWindow::steps(float fraction)
{
    const float bounded = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
    // The cast drops the fraction, so adding a half first rounds to the nearest step. If the range
    // were 100, 0.256 would become 25.6, then 26.1, then 26. Bounding comes first and keeps the
    // result between 0 and the range.
    return static_cast<int>(bounded * kProgressRange + 0.5f);
}

void GenericSkinnedWindow::showMainProgress(bool visible)
{
    mainProgress_->Show(visible);
}

void GenericSkinnedWindow::setMainProgress(float fraction)
{
    // The comparison is made in whole steps, not fractions, so a slow advance that stays within
    // one step does not touch the bar. The sub progress works the same way with its own last
    // value.
    const int value = steps(fraction);
    if (lastMain_ == value)
        return;
    lastMain_ = value;
    mainProgress_->setValue(value);
}

void GenericSkinnedWindow::setMainProgressText(const std::wstring& text)
{
    if (lastMainText_ == text)
        return;
    lastMainText_ = text;
    mainProgress_->setText(text);
}

void GenericSkinnedWindow::showSubProgress(bool visible)
{
    subProgress_->Show(visible);
}

void GenericSkinnedWindow::setSubProgress(float fraction)
{
    const int value = steps(fraction);
    if (lastSub_ == value)
        return;
    lastSub_ = value;
    subProgress_->setValue(value);
}

void GenericSkinnedWindow::setSubProgressText(const std::wstring& text)
{
    if (lastSubText_ == text)
        return;
    lastSubText_ = text;
    subProgress_->setText(text);
}

// ------------------------------------------------------------- status lines

void GenericSkinnedWindow::setInfoLine(const std::wstring& key, const std::wstring& text, int style)
{
    infoLines_.set(key, text, style);
    showLines();
}

void GenericSkinnedWindow::appendInfoLine(const std::wstring& text, int style)
{
    infoLines_.append(text, style);
    showLines();
}

void GenericSkinnedWindow::clearInfoLines()
{
    infoLines_.clear();
    showLines();
}

// Rebuilds the log list from infoLines_ after each change. The list holds copies and is not edited
// line by line, so the model alone decides which lines exist and in what order. Needs the list
// that build() makes.
void GenericSkinnedWindow::showLines()
{
    logList_->clear();
    for (const InfoLines::Line& line : infoLines_.lines()) {
        // A style outside the colour table falls back to 0. With four colours, both 4 and -1 come
        // out white instead of reading past the array.
        const int style = line.style >= 0 && line.style < static_cast<int>(kStyleColours.size()) ? line.style : 0;
        logList_->add(LogsData(line.text, kStyleColours[static_cast<size_t>(style)]));
    }
    logList_->redraw();
}

// ------------------------------------------------------------- play, news

void GenericSkinnedWindow::enablePlay(bool enabled)
{
    playEnabled_ = enabled;
    playButton_->enable(enabled);
}

void GenericSkinnedWindow::selectNewsTab()
{
    tabs_->selectPage(newsTab_);
}

int GenericSkinnedWindow::selectedTab() const
{
    return tabs_->selectedPage();
}

void GenericSkinnedWindow::setNews(const std::list<OrvaneRssItem>& items)
{
    // An empty feed keeps the news already on display; any other feed replaces the whole list.
    if (items.empty()) {
        LOG_DEBUG(L"No news to display...");
        return;
    }
    newsList_->clear();
    for (const OrvaneRssItem& item : items)
        newsList_->add(NewsData(item.title, firstLine(item.description), item.link,
                                newsCategoryIcon(item.category(), item), item.date));
    newsList_->redraw();
}

int GenericSkinnedWindow::newsCount() const
{
    return newsList_->count();
}

const NewsData& GenericSkinnedWindow::news(int index) const
{
    return newsList_->entry(index);
}

void GenericSkinnedWindow::onClick(const NewsData& entry)
{
    // An entry without a link ignores the click. The warning is thus logged only when there was an
    // address and the browser could not be opened.
    if (!entry.link.empty() && !platform::openInWebBrowser(wideToUtf8(entry.link)))
        LOG_WARN(L"Unable to open the news page in a browser");
}

void GenericSkinnedWindow::onClick(const LogsData& entry)
{
    LOG_DEBUG(L"Clic sur le log %s", entry.text);
}

wxRect GenericSkinnedWindow::playButtonScreenRect() const
{
    return playButton_->GetScreenRect();
}

// ------------------------------------------------------------- window states

void GenericSkinnedWindow::restoreWindow()
{
    // The window can be away in the tray, minimised or simply hidden, and these are undone in
    // turn. Leaving the tray removes the icon but does not show the window, so Show() is still
    // needed at the end.
    if (isInTray())
        takeOutOfTray();
    if (IsIconized())
        Iconize(false);
    Show();
}

void GenericSkinnedWindow::bringToFront()
{
    restoreWindow();
    // Setting "always on top" and taking it back at once raises the window
    // above the others without keeping it there.
    const long style = GetWindowStyleFlag();
    SetWindowStyleFlag(style | wxSTAY_ON_TOP);
    SetWindowStyleFlag(style);
    Raise();
}

void GenericSkinnedWindow::minimiseWindow()
{
    // A window hidden in the tray is shown before it is minimised: GTK
    // leaves a hidden window hidden when asked to minimise it, and the
    // player would find it neither in the tray nor in the task bar.
    if (isInTray() && takeOutOfTray())
        Show();
    if (!IsIconized()) {
        LOG_DEBUG(L"Miniaturisation de la fenetre");
        Iconize(true);
    }
}

void GenericSkinnedWindow::hideToTray()
{
    if (isInTray())
        return;
    if (!tray_) {
        LOG_DEBUG(L"SysTray not active in this version");
        return;
    }
    if (!tray_->install()) {
        LOG_DEBUG(L"SysTray not showable");
        return;
    }
    // The window is hidden only once the icon is known to be in the tray. Hiding it earlier could
    // leave the player with neither a window nor an icon to bring it back.
    if (!tray_->isInTray()) {
        LOG_DEBUG(L"Unable to put application in SysTray");
        return;
    }
    Hide();
    // The player is told where the window went the first three times only,
    // counted over every run.
    Options& options = *Options::getInstance();
    // The count starts at 0 and goes up after each notice: at 0, 1 and 2 the balloon appears, and
    // from 3 on the function returns before it.
    const int32_t notified = options.getInt("Setup.systray_already_notified", 0);
    if (notified >= 3)
        return;
    showTrayBalloon(text("I18N_SYSTRAY_WARNING_TITLE").ToStdWstring(),
                    text("I18N_SYSTRAY_WARNING_MESSAGE").ToStdWstring(), 6000);
    options.setInt("Setup.systray_already_notified", notified + 1);
}

// Removes the icon and nothing more: the window stays hidden until the caller shows it. The answer
// is true only if the icon was in the tray.
bool GenericSkinnedWindow::takeOutOfTray()
{
    if (!tray_) {
        LOG_DEBUG(L"SysTray not active in this version");
        return false;
    }
    if (!tray_->isInTray()) {
        LOG_DEBUG(L"Unable to show application from SysTray : not in SysTray");
        return false;
    }
    tray_->removeFromTray();
    return true;
}

bool GenericSkinnedWindow::isInTray() const
{
    return tray_ && tray_->isInTray();
}

void GenericSkinnedWindow::attractAttention()
{
    // A window hidden in the tray has no task bar entry to draw the eye, so its icon blinks
    // instead. Otherwise the system is asked to signal the window, unless the player is already
    // using it.
    if (isInTray())
        tray_->startBlinking();
    else if (!IsActive())
        RequestUserAttention();
}

void GenericSkinnedWindow::showTrayBalloon(const std::wstring& title, const std::wstring& text, int timeoutMs)
{
    if (tray_)
        tray_->showBalloon(title, text, timeoutMs);
}

void GenericSkinnedWindow::openOptions(int tab)
{
    // Made on first use and kept; a language change makes it again.
    if (options_ == nullptr) {
        options_ = new wxGUIOptions(this);
        options_->Hide();
    }
    // A minimised window offers no useful place to centre on, so the screen is used instead.
    if (IsIconized())
        options_->CentreOnScreen();
    else
        options_->CentreOnParent();
    // -1 asks for no particular tab and leaves the dialog's selection as it is.
    if (tab != -1) {
        LOG_TRACE(L"On force l'onglet %d", tab);
        options_->selectTab(tab);
    }
    // The dialog runs to its end here, and the owner saves only if it ended with OK.
    if (options_->showOptions() == wxID_OK)
        owner_.saveOptions();
}

// ------------------------------------------------------------- handlers

void GenericSkinnedWindow::onCloseRequest(wxCloseEvent& event)
{
    LOG_DEBUG(L"Envoie d'une commande de fermeture au wxCore");
    // A close that may be refused is refused and turned into a quit request, which leaves the
    // decision to the owner. A forced close cannot be refused: the owner is told while the window
    // still exists, then the window is destroyed.
    if (event.CanVeto()) {
        LOG_DEBUG(L"Veto");
        event.Veto();
        owner_.requestQuit(false);
        return;
    }
    LOG_DEBUG(L"Force");
    owner_.windowDestroyed();
    Destroy();
}

void GenericSkinnedWindow::onPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(GetBackgroundColour());
    // The plain colour shows through wherever the picture is transparent, and fills the whole
    // window if the picture failed to load.
    dc.Clear();
    if (background_.IsOk())
        dc.DrawBitmap(background_, 0, 0, true);
}

// Paints the piece of the skin that lies under a given area of the window, on a drawing context
// whose origin is that area's corner. The picture is therefore shifted the other way: for an area
// at (100, 40) it is drawn at (-100, -40), and the right part lands at (0, 0).
void GenericSkinnedWindow::drawBackground(wxDC& dc, const wxRect& areaInParent)
{
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, areaInParent.width, areaInParent.height);
    if (background_.IsOk())
        dc.DrawBitmap(background_, -areaInParent.x, -areaInParent.y, true);
}

void GenericSkinnedWindow::onBugReportButton(wxCommandEvent&)
{
    // The picture is taken before the message box opens, so the box does not appear in it. A
    // failed capture is logged, but the report is still attempted with an empty picture.
    const std::string picture = captureWindowAsPng(*this);
    if (picture.empty())
        LOG_ERROR(L"Impossible de recuperer un screenshot");
    boost::filesystem::path report;
    const bool built = buildBugReport(picture, report);
    VantorConfiguration& properties = *VantorConfiguration::getInstance();
    CustomMessageBox box(this, properties.expand(properties.getProperty(L"GAME_NAME")));
    box.setText(built ? Translator::fill(Translator::translate("I18N_BUGREPORT_GENERATED"), {report.wstring()})
                      : Translator::translate("I18N_BUGREPORT_ERROR"));
    box.addButton(text("I18N_OK"), 1, true);
    box.CentreOnParent();
    box.show();
}

void GenericSkinnedWindow::onMinimizeButton(wxCommandEvent&)
{
    LOG_DEBUG(L"Appui du bouton miniaturiser");
    // The flag bar is a window of its own, so it is hidden explicitly rather than left to follow
    // the main window.
    flags_->Hide();
    const bool toTray = Options::getInstance()->getBool("Setup.systray_on_reduce",
                                                        propertyIsOne(L"SYSTRAY_ON_MINIMIZE_BUTTON_CLICKED"));
    if (toTray)
        hideToTray();
    // Without a tray to go to, the button still takes the window away.
    if (!isInTray())
        minimiseWindow();
}

void GenericSkinnedWindow::onCloseButton(wxCommandEvent&)
{
    LOG_DEBUG(L"Demande de fermeture envoyee au parent UICore");
    owner_.requestQuit(false);
}

void GenericSkinnedWindow::onPlayButton(wxCommandEvent&)
{
    // The guard decides whether a click counts; a refused one is dropped without reaching the
    // owner.
    if (playGuard_.acceptClick())
        owner_.requestPlay();
}

void GenericSkinnedWindow::onOptionsButton(wxCommandEvent&)
{
    openOptions(-1);
}

// Sets again the texts and pictures that depend on the language. build() calls it for the first
// fill and onFlagSelected() after a change, so a new translated element of this window belongs
// here to follow both.
void GenericSkinnedWindow::onLanguageChanged(i18n::Country country)
{
    tabs_->setLabel(newsTab_, text("I18N_TAB_NEWS_LABEL"));
    tabs_->setLabel(logTab_, text("I18N_TAB_LOG_LABEL"));
    const PlayImages images = playButtonImages(country, i18n::effectiveLanguage());
    playButton_->setNormal(images.normal);
    playButton_->setHover(images.hover);
    playButton_->setPressed(images.pressed);
    playButton_->setDisabled(skinBitmap("BTN_PLAY_DISABLED"));
    optionsButton_->SetToolTip(text("I18N_OPTIONS"));
    SetTitle(text("I18N_TASKBAR_NAME"));
}

void GenericSkinnedWindow::onFlagSelected(i18n::Country country)
{
    LOG_DEBUG(L"OnSelectCountry: %s", i18n::countryCode(country));
    // The country is stored first, because onLanguageChanged() reads the translations and the
    // effective language afresh.
    i18n::setCountry(country);
    onLanguageChanged(country);
    // The options dialog would keep the texts it was made with. Clearing the pointer makes the
    // next openOptions() create a new one.
    if (options_ != nullptr) {
        options_->Destroy();
        options_ = nullptr;
    }
}

void GenericSkinnedWindow::onTabChanged(int index)
{
    Options::getInstance()->setInt("Setup.current_tab_index", index);
}

void GenericSkinnedWindow::onBackgroundPress(wxMouseEvent& event)
{
    // The pressed point is kept in client coordinates, as the grip by which the window hangs from
    // the pointer. Capturing the mouse keeps the motion events coming when a quick drag leaves the
    // window.
    dragFrom_ = event.GetPosition();
    CaptureMouse();
}

void GenericSkinnedWindow::onBackgroundDrag(wxMouseEvent& event)
{
    // The new corner is the pointer's screen position less the grip. With the window at (100, 100)
    // and a grip of (30, 20), a pointer at client (35, 22) is at (135, 122) on the screen, so the
    // window moves to (105, 102).
    if (dragFrom_ && event.Dragging() && event.LeftIsDown())
        Move(ClientToScreen(event.GetPosition()) - *dragFrom_);
}

void GenericSkinnedWindow::onBackgroundRelease(wxMouseEvent&)
{
    dragFrom_.reset();
    // The capture may already have been lost, or the press may have begun elsewhere, and wxWidgets
    // asserts on a release without a capture.
    if (HasCapture())
        ReleaseMouse();
}

} // namespace Vantor
