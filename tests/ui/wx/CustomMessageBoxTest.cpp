#include "ui/wx/CustomMessageBox.h"

#include "support/LogCapture.h"
#include "support/TestSandbox.h"
#include "support/wx/WxTestSupport.h"

#include <wx/button.h>

#include <gmock/gmock.h>

using namespace Vantor;

namespace {

class CustomMessageBoxTest : public ::testing::Test {
protected:
    // The buttons of the box, in their row's order.
    static std::vector<wxString> labels(wxDialog& box)
    {
        std::vector<wxString> found;
        for (wxWindow* child : box.GetChildren())
            if (auto* button = dynamic_cast<wxButton*>(child))
                found.push_back(button->GetLabel());
        return found;
    }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
};

TEST_F(CustomMessageBoxTest, AnEmptyHelpAddressAddsNoButton)
{
    CustomMessageBox box(nullptr, "Game");
    box.addButton("OK", 1, false);
    EXPECT_EQ(box.addHelpLink("Help", L""), -1);
    EXPECT_EQ(labels(box), std::vector<wxString>{"OK"});
    EXPECT_NE(box.addHelpLink("Help", L"http://127.0.0.1/help/1"), -1);
    EXPECT_EQ(labels(box), (std::vector<wxString>{"OK", "Help"}));
    EXPECT_THAT(log.messages("DEBUG"), ::testing::Contains("HELP URL : http://127.0.0.1/help/1"));
}

TEST_F(CustomMessageBoxTest, EachButtonAnswersItsResultAndClosingAnswersTheCancelButtons)
{
    CustomMessageBox withCancel(nullptr, "Game");
    const int retry = withCancel.addButton("Retry", 8, true);
    withCancel.addButton("Cancel", 1, true, wxID_CANCEL);
    EXPECT_EQ(withCancel.resultFor(retry), 8);
    EXPECT_EQ(withCancel.resultFor(wxID_CANCEL), 1);

    CustomMessageBox withoutCancel(nullptr, "Game");
    withoutCancel.addButton("OK", 1, false);
    EXPECT_EQ(withoutCancel.resultFor(wxID_CANCEL), -1);

    // Shown for real and closed by its close box.
    withCancel.CallAfter([&withCancel] { withCancel.Close(); });
    EXPECT_EQ(withCancel.show(), 1);
}

} // namespace
