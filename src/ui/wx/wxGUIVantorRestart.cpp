/*
 * Shows a countdown on the OK button, driven by a repeating timer that starts in the constructor,
 * and ends the modal run with the same code whether the count runs out or the player presses OK.
 */
#include "ui/wx/wxGUIVantorRestart.h"

#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"

#include <wx/button.h>

namespace Vantor {

wxGUIVantorRestart::wxGUIVantorRestart(wxWindow* parent, std::chrono::milliseconds tickPeriod)
    : BaseVantorRestart(parent), timer_(this, kTimerId)
{
    VantorConfiguration& properties = *VantorConfiguration::getInstance();
    SetTitle(properties.expand(properties.getProperty(L"GAME_NAME")));
    Bind(wxEVT_TIMER, &wxGUIVantorRestart::ticked, this, kTimerId);
    timer_.Start(static_cast<int>(tickPeriod.count()));
}

wxGUIVantorRestart::~wxGUIVantorRestart()
{
    timer_.Stop();
    LOG_DEBUG(L"dtor du wxGUIVantorRestart");
}

void wxGUIVantorRestart::onTick()
{
    // The count starts at 5, so five ticks show 5 down to 1 and the sixth finds 0 and finishes:
    // about six periods in all, the first of them without a number.
    if (countdown_ <= 0 || !timer_.IsRunning()) {
        finish();
        return;
    }
    okButton_->SetLabel(wxString::Format("%s (%d)", wxString(Translator::translate("I18N_OK")), countdown_));
    --countdown_;
}

void wxGUIVantorRestart::onOkClick(wxCommandEvent&)
{
    timer_.Stop();
    EndModal(kRestart);
}

void wxGUIVantorRestart::finish()
{
    okButton_->SetLabel(Translator::translate("I18N_OK"));
    timer_.Stop();
    // A tick already queued when the dialog ended must not end it twice.
    if (IsModal())
        EndModal(kRestart);
}

} // namespace Vantor
