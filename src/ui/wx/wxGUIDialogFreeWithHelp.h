#pragma once

#include "ui/wx/BaseFreeDialog.h"

#include <cstdint>
#include <optional>

namespace Vantor {

// A dialog whose buttons the caller chooses, with a help button that opens
// the support page and leaves the dialog open. A button of the caller's ends
// the modal run with kAnswered and becomes the answer; closing the dialog any
// other way ends it with wxID_CANCEL and no answer.
class wxGUIDialogFreeWithHelp : public BaseFreeDialog {
public:
    static constexpr int kAnswered = 4;

    wxGUIDialogFreeWithHelp(const wxString& text, const wxString& title, wxWindow* parent, uint32_t helpId);
    ~wxGUIDialogFreeWithHelp() override;

    // The value answer() gives when this button closed the dialog; distinct
    // for every button of the dialog.
    int addButton(const wxString& label, bool takeFocus);
    std::optional<int> answer() const { return answer_; }

protected:
    void onHelpClick(wxCommandEvent& event) override;

private:
    void onAnswerButton(wxCommandEvent& event);

    uint32_t helpId_;
    std::optional<int> answer_;
};

} // namespace Vantor
