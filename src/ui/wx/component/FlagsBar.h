#pragma once

#include "i18n/i18n.h"

#include <wx/event.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <map>
#include <vector>

namespace Vantor {

class TransparentBitmapButton;

// The pop-up grid of country flags that chooses the language. It floats
// over the main window without a task-bar entry and opens against its
// anchor button, which shows the selected country's flag: a click on the
// anchor opens or closes the bar, a click on a flag closes it, selects that
// country and sends FlagSelectedEvent to the main window.
class FlagsBar : public wxFrame {
public:
    class FlagSelectedEvent : public wxCommandEvent {
    public:
        explicit FlagSelectedEvent(i18n::Country country);
        i18n::Country country() const { return country_; }
        wxEvent* Clone() const override { return new FlagSelectedEvent(*this); }

    private:
        i18n::Country country_;
    };

    // Between flags and around them.
    static constexpr int kGap = 2;

    // Created hidden, in the main window's background colour. The anchor is
    // the main window's; the bar takes over its clicks. Flags are laid out
    // in rows of that many columns.
    FlagsBar(wxWindow* mainWindow, TransparentBitmapButton* anchor, int columns = 1);

    // A country added again gets the new bitmaps; an invalid hover bitmap
    // leaves the flag without one.
    void addFlag(i18n::Country country, const wxBitmap& normal, const wxBitmap& hover);
    // Shows that country's flag on the anchor; a country without a flag is
    // logged and leaves the anchor as it was.
    void select(i18n::Country country);

    // Shows the bar against the anchor, or hides it when it is shown.
    void toggle();

    // The flag button of a country, null when it has none.
    TransparentBitmapButton* flag(i18n::Country country) const;

private:
    void layOut();
    void onAnchor(wxCommandEvent& event);
    void onFlag(i18n::Country country);

    wxWindow* mainWindow_;
    TransparentBitmapButton* anchor_;
    int columns_;
    // The flags' parent. A frame stretches a lone child over its whole
    // area, which would resize the first flag; this holder takes that.
    wxPanel* holder_;
    std::map<i18n::Country, TransparentBitmapButton*> flags_;
    // The countries in the order they were added: the grid's order.
    std::vector<i18n::Country> order_;
};

wxDECLARE_EVENT(EVT_FLAG_SELECTED, FlagsBar::FlagSelectedEvent);

} // namespace Vantor
