#pragma once

#include <wx/frame.h>

namespace Vantor {

class CustomProgressBar;
class CustomTabbedPane;
class ShapedBitmapButton;
class TransparentBitmapButton;

// The main window's layout: a borderless, shaped frame the size of its
// background image, with every control at its place on the skin, each event
// connected to a virtual handler that does nothing here. The behaviour lives
// in the derived window; a designer who moves controls changes this class
// only.
class GeneratedTestFrame : public wxFrame {
public:
    enum ControlId {
        ID_BUG_REPORT = wxID_HIGHEST + 100,
        ID_FLAG_ANCHOR,
        ID_MINIMIZE,
        ID_CLOSE,
        ID_PLAY,
        ID_OPTIONS,
        ID_CHANGELOG,
    };

    explicit GeneratedTestFrame(wxWindow* parent);
    ~GeneratedTestFrame() override;

protected:
    virtual void onCloseRequest(wxCloseEvent& event) { event.Skip(); }
    virtual void onNothing(wxCommandEvent& event) { event.Skip(); }
    virtual void onPaint(wxPaintEvent& event) { event.Skip(); }
    virtual void onBugReportButton(wxCommandEvent& event) { event.Skip(); }
    virtual void onMinimizeButton(wxCommandEvent& event) { event.Skip(); }
    virtual void onCloseButton(wxCommandEvent& event) { event.Skip(); }
    virtual void onPlayButton(wxCommandEvent& event) { event.Skip(); }
    virtual void onOptionsButton(wxCommandEvent& event) { event.Skip(); }

    TransparentBitmapButton* bugReportButton_;
    TransparentBitmapButton* flagAnchor_;
    TransparentBitmapButton* minimizeButton_;
    TransparentBitmapButton* closeButton_;
    CustomProgressBar* mainProgress_;
    CustomProgressBar* subProgress_;
    CustomTabbedPane* tabs_;
    ShapedBitmapButton* playButton_;
    ShapedBitmapButton* optionsButton_;

private:
    // The virtual handlers are reached through these, so that the derived
    // class's overrides are the ones called.
    void closeRequested(wxCloseEvent& event) { onCloseRequest(event); }
    void painted(wxPaintEvent& event) { onPaint(event); }
    void clicked(wxCommandEvent& event);
};

} // namespace Vantor
