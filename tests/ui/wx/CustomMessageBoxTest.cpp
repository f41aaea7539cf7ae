/*
 * Builds message boxes without a parent and checks their buttons, their results and the size of
 * their text. A button is added with a result and gets an id; resultFor maps the id back to that
 * result, and show returns the result of whatever ended the box. The tests inspect the real child
 * windows, so they need a running toolkit.
 */
#include "ui/wx/CustomMessageBox.h"

#include "support/LogCapture.h"
#include "support/TestSandbox.h"
#include "support/wx/WxTestSupport.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>

#include <gmock/gmock.h>

using namespace Vantor;

namespace {

class CustomMessageBoxTest : public ::testing::Test {
protected:
    // The buttons of the box, in their row's order.
    static std::vector<wxString> labels(wxDialog& box)
    {
        // Children are listed in creation order, so the labels follow the order of the calls that
        // added the buttons.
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
    // -1 tells that no button was made; a real link returns its button's id instead.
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
    // The id returned by addButton is the key: the Retry id leads to 8, and the Cancel button's
    // fixed id to 1.
    EXPECT_EQ(withCancel.resultFor(retry), 8);
    EXPECT_EQ(withCancel.resultFor(wxID_CANCEL), 1);

    CustomMessageBox withoutCancel(nullptr, "Game");
    withoutCancel.addButton("OK", 1, false);
    // With no button under wxID_CANCEL there is no result to give, so closing such a box would
    // answer -1.
    EXPECT_EQ(withoutCancel.resultFor(wxID_CANCEL), -1);

    // Shown for real and closed by its close box.
    withCancel.CallAfter([&withCancel] { withCancel.Close(); });
    // The close was queued beforehand because show blocks; it runs once the box handles its
    // events, and yields the Cancel button's 1.
    EXPECT_EQ(withCancel.show(), 1);
}

} // namespace

namespace {

// A message is never wrapped or cut: the box grows to its longest line, as a
// report's path needs.
TEST_F(CustomMessageBoxTest, TheMessageKeepsItsLinesWhole)
{
    const wxString path = "A bug report has been generated at /tmp/a-rather-long-folder-name/updater_bug_report.zip.";
    for (const wxString& text : {wxString("Short."), path, path + "\nAnd a second line."}) {
        SCOPED_TRACE(text.ToStdString());
        CustomMessageBox box(nullptr, "Game");
        box.setText(text);
        box.addButton("OK", 1, false);
        box.Show();
        // Lets the toolkit lay the box out before its sizes are read.
        test::pumpEvents();
        wxStaticText* message = nullptr;
        for (wxWindow* child : box.GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child))
                message = label;
        ASSERT_NE(message, nullptr);
        // The text is measured again with the label's own font, since another font would give an
        // extent that says nothing about this label.
        wxClientDC dc(message);
        dc.SetFont(message->GetFont());
        const wxSize needed = dc.GetMultiLineTextExtent(text);
        EXPECT_GE(message->GetSize().GetWidth(), needed.GetWidth());
        EXPECT_GE(message->GetSize().GetHeight(), needed.GetHeight());
        // A short text such as the first one still gets the minimum width.
        EXPECT_GE(message->GetSize().GetWidth(), CustomMessageBox::kMinimumTextWidth);
        box.Hide();
    }
}

} // namespace
