/*
 * Keeps one button per country in a grid and copies the chosen country's bitmaps to the anchor.
 * addFlag grows a lookup map and an order list together, then lays the grid out again so the frame
 * fits its flags. A flag click hides the frame, updates the anchor and queues an event; select
 * called directly sends none.
 */
#include "ui/wx/component/FlagsBar.h"

#include "core/config/Logger.h"
#include "ui/wx/component/TransparentBitmapButton.h"

#include <algorithm>

namespace Vantor {

wxDEFINE_EVENT(EVT_FLAG_SELECTED, FlagsBar::FlagSelectedEvent);

FlagsBar::FlagSelectedEvent::FlagSelectedEvent(i18n::Country country)
    : wxCommandEvent(EVT_FLAG_SELECTED)
    , country_(country)
{
    SetInt(country);
}

// At least one column, because layOut divides by this number. The frame stays at one pixel until
// the first addFlag sizes it.
FlagsBar::FlagsBar(wxWindow* mainWindow, TransparentBitmapButton* anchor, int columns)
    : wxFrame(mainWindow, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(1, 1),
              wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT | wxBORDER_NONE)
    , mainWindow_(mainWindow)
    , anchor_(anchor)
    , columns_(std::max(1, columns))
    , holder_(new wxPanel(this, wxID_ANY))
{
    holder_->SetBackgroundColour(mainWindow->GetBackgroundColour());
    anchor_->Bind(wxEVT_BUTTON, &FlagsBar::onAnchor, this);
}

void FlagsBar::addFlag(i18n::Country country, const wxBitmap& normal, const wxBitmap& hover)
{
    // operator[] inserts a null pointer for a new country, so null means the button is still to be
    // made. order_ grows only then, which keeps a country from taking two cells.
    TransparentBitmapButton*& button = flags_[country];
    if (button == nullptr) {
        button = new TransparentBitmapButton(holder_, wxID_ANY);
        button->Bind(wxEVT_BUTTON, [this, country](wxCommandEvent&) { onFlag(country); });
        order_.push_back(country);
    }
    button->setNormal(normal);
    button->setHover(hover);
    layOut();
}

void FlagsBar::select(i18n::Country country)
{
    const TransparentBitmapButton* chosen = flag(country);
    if (chosen == nullptr) {
        LOG_WARN(L"Language unable to find in flag items %d", static_cast<int>(country));
        return;
    }
    anchor_->setNormal(chosen->normalBitmap());
    anchor_->setHover(chosen->hoverBitmap());
}

void FlagsBar::toggle()
{
    if (IsShown()) {
        Hide();
        return;
    }
    // Just below the anchor, left edges aligned.
    Move(anchor_->ClientToScreen(wxPoint(0, anchor_->GetSize().y)));
    Show();
    Raise();
}

TransparentBitmapButton* FlagsBar::flag(i18n::Country country) const
{
    const auto found = flags_.find(country);
    return found == flags_.end() ? nullptr : found->second;
}

void FlagsBar::layOut()
{
    wxSize cell(0, 0);
    for (const auto& [country, button] : flags_)
        cell.IncTo(button->GetSize());
    const int count = static_cast<int>(order_.size());
    for (int index = 0; index < count; ++index) {
        const int column = index % columns_;
        const int row = index / columns_;
        flags_[order_[index]]->Move(kGap + column * (cell.x + kGap), kGap + row * (cell.y + kGap));
    }
    const int columns = std::min(columns_, count);
    // Rounds up: 7 flags in 3 columns give (7 + 2) / 3 = 3 rows. Cells of 16x11 then make the
    // client area 2 + 3 * 18 = 56 by 2 + 3 * 13 = 41.
    const int rows = (count + columns_ - 1) / columns_;
    SetClientSize(kGap + columns * (cell.x + kGap), kGap + rows * (cell.y + kGap));
}

void FlagsBar::onAnchor(wxCommandEvent&)
{
    // Not skipped: the anchor's click belongs to the bar alone.
    toggle();
}

void FlagsBar::onFlag(i18n::Country country)
{
    Hide();
    // Comes before the event, so the anchor already shows the new flag when the main window
    // handles it.
    select(country);
    // Queued: the main window may rebuild its texts and dialogs on the
    // change, which is better done after this click is over.
    wxQueueEvent(mainWindow_, new FlagSelectedEvent(country));
}

} // namespace Vantor
