#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

namespace Vantor {

// A progress bar drawn from the skin's PROGRESSBAR_BACKGROUND and
// PROGRESSBAR_FILLING: a value out of a maximum fills the track from the
// left, a text is centred on it and the percentage is written at the right.
class CustomProgressBar : public wxPanel {
public:
    // Where the filling's track starts inside the background.
    static constexpr int kTrackX = 4;
    static constexpr int kTrackY = 2;
    static constexpr int kTrackHeight = 13;

    // With wxDefaultSize the bar takes the size of its background bitmap.
    CustomProgressBar(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize);

    // Values outside 0..maximum are held at the nearer end; a negative
    // maximum counts as 0 (an empty bar).
    void setRange(int maximum);
    void setValue(int value);
    void setText(const wxString& text);

    int value() const { return value_; }
    int maximum() const { return maximum_; }
    const wxString& text() const { return text_; }
    // Whole percent of the maximum, 0 when the maximum is 0.
    int percentage() const;
    // How many pixels of the track the filling covers.
    int filledWidth() const;
    // The track's width: the filling bitmap's.
    int innerWidth() const;

    // What the paint handler shows, drawn into any device context the size
    // of the bar.
    void render(wxDC& dc);

private:
    void drawTexts(wxDC& dc);
    void onPaint(wxPaintEvent& event);

    wxBitmap background_;
    wxBitmap filling_;
    int maximum_ = 100;
    int value_ = 0;
    wxString text_;
};

} // namespace Vantor
