#pragma once

#include "ui/wx/BaseVantorRestart.h"

#include <wx/timer.h>

#include <chrono>

namespace Vantor {

// Tells the player the updater restarts, counting down on its OK button;
// it ends its modal run with kRestart by itself after the count or at once
// on OK.
class wxGUIVantorRestart : public BaseVantorRestart {
public:
    static constexpr int kRestart = 4;
    static constexpr int kTimerId = 61000;

    // The period is a parameter so that tests need not wait for the count.
    explicit wxGUIVantorRestart(wxWindow* parent,
                                std::chrono::milliseconds tickPeriod = std::chrono::milliseconds(1000));
    ~wxGUIVantorRestart() override;

    // One step of the countdown, as the timer makes it.
    void onTick();

protected:
    void onOkClick(wxCommandEvent& event) override;

private:
    void ticked(wxTimerEvent&) { onTick(); }
    void finish();

    int countdown_ = 5;
    wxTimer timer_;
};

} // namespace Vantor
