/*
 * Places the skin's controls at fixed positions on a frame of fixed size and routes their events
 * to virtual handlers. Close and paint events pass straight through small forwarding members,
 * while button events from the child controls meet in one function that picks the handler by
 * identifier. A derived window supplies pictures and behaviour.
 */
#include "ui/wx/GeneratedTestFrame.h"

#include "ui/wx/SkinLayout.h"

#include "ui/wx/component/CustomProgressBar.h"
#include "ui/wx/component/CustomTabbedPane.h"
#include "ui/wx/component/ShapedBitmapButton.h"
#include "ui/wx/component/TransparentBitmapButton.h"

namespace Vantor {

GeneratedTestFrame::GeneratedTestFrame(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(SkinLayout::kWindowWidth, SkinLayout::kWindowHeight),
              wxFRAME_SHAPED | wxBORDER_NONE | wxMINIMIZE_BOX | wxSYSTEM_MENU | wxCLOSE_BOX | wxCLIP_CHILDREN)
{
    // With this style wxWidgets leaves the background to the paint handler instead of erasing it
    // first, and wxAutoBufferedPaintDC requires it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxColour(128, 122, 118));
    // The size is the skin's and never changes. (Setting the client size
    // before GTK has realised the window would shrink it to one pixel.)
    const wxSize size(SkinLayout::kWindowWidth, SkinLayout::kWindowHeight);
    SetSizeHints(size, size);

    // Every control sits where the skin's background has its place drawn.
    const auto at = [](SkinPoint point) { return wxPoint(point.x, point.y); };
    bugReportButton_ = new TransparentBitmapButton(this, ID_BUG_REPORT, at(SkinLayout::kBugReportButton), wxSize(19, 19));
    flagAnchor_ = new TransparentBitmapButton(this, ID_FLAG_ANCHOR, at(SkinLayout::kFlagAnchor), wxSize(26, 18));
    minimizeButton_ = new TransparentBitmapButton(this, ID_MINIMIZE, at(SkinLayout::kMinimizeButton), wxSize(20, 19));
    closeButton_ = new TransparentBitmapButton(this, ID_CLOSE, at(SkinLayout::kCloseButton), wxSize(20, 19));
    // The progress bars and the tabs take any identifier, since the button dispatch below does not
    // look for them.
    mainProgress_ = new CustomProgressBar(this, wxID_ANY, at(SkinLayout::kMainProgressBar), wxSize(532, 17));
    subProgress_ = new CustomProgressBar(this, wxID_ANY, at(SkinLayout::kSubProgressBar), wxSize(532, 17));
    tabs_ = new CustomTabbedPane(this, wxID_ANY, at(SkinLayout::kTabbedPane), wxSize(421, 190));
    playButton_ = new ShapedBitmapButton(this, ID_PLAY, at(SkinLayout::kPlayButton), wxSize(88, 85));
    optionsButton_ = new ShapedBitmapButton(this, ID_OPTIONS, at(SkinLayout::kOptionsButton), wxSize(36, 36));

    Bind(wxEVT_CLOSE_WINDOW, &GeneratedTestFrame::closeRequested, this);
    Bind(wxEVT_PAINT, &GeneratedTestFrame::painted, this);
    // Button events are command events and travel up from a child to its parents, so one binding
    // on the frame serves all the buttons.
    Bind(wxEVT_BUTTON, &GeneratedTestFrame::clicked, this);
}

GeneratedTestFrame::~GeneratedTestFrame() = default;

void GeneratedTestFrame::clicked(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ID_BUG_REPORT:
        onBugReportButton(event);
        break;
    case ID_MINIMIZE:
        onMinimizeButton(event);
        break;
    case ID_CLOSE:
        onCloseButton(event);
        break;
    case ID_PLAY:
        onPlayButton(event);
        break;
    case ID_OPTIONS:
        onOptionsButton(event);
        break;
    // An identifier without a case ends here, ID_FLAG_ANCHOR included. The handler in this class
    // skips the event, which lets it travel on.
    default:
        onNothing(event);
        break;
    }
}

} // namespace Vantor
