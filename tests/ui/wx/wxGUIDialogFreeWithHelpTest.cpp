/*
 * Runs the modal help dialog for real and checks how its run ends after a click on an added
 * button, after a plain close, and after a click on help. ShowModal blocks the test, so each test
 * first queues its actions with CallAfter and they run inside the modal loop. The ids that
 * addButton returned in SetUp tie those clicks to the value read back through answer(). The help
 * test puts a local web server and a small script in place of the support site and the browser.
 */
#include "ui/wx/wxGUIDialogFreeWithHelp.h"

#include "core/AbstractUpdateErrorNotifier.h"
#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "support/LogCapture.h"
#include "support/NginxServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"
#include "ui/wx/DialogTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <wx/button.h>

#include <gmock/gmock.h>

namespace fs = boost::filesystem;
using namespace Vantor;

namespace {

constexpr uint32_t kHelpId = 1289;

// The blocked-installation dialog as its caller builds it: Cancel, then
// Retry taking the focus.
class FreeDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translator::fillTables();
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
        dialog = new wxGUIDialogFreeWithHelp("The installation seems blocked.", "Game", nullptr, kHelpId);
        cancel = dialog->addButton("Cancel", false);
        retry = dialog->addButton("Retry", true);
    }

    void TearDown() override
    {
        // Null once a test has deleted the dialog itself; destroying it again here would free it
        // twice.
        if (dialog != nullptr)
            dialog->Destroy();
    }

    wxButton& button(int id) { return *dynamic_cast<wxButton*>(dialog->FindWindow(id)); }

    // Declared before the log, whose file lies inside it; members go in reverse order, so the log
    // ends first.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    // Made once the texts are there.
    wxGUIDialogFreeWithHelp* dialog = nullptr;
    int cancel = 0;
    int retry = 0;
};

TEST_F(FreeDialogTest, AClickedButtonBecomesTheAnswerAndEndsTheRunWithFour)
{
    EXPECT_NE(cancel, retry);
    for (const int chosen : {retry, cancel}) {
        // The same dialog runs twice, so the second pass also shows that the Cancel answer
        // replaces the earlier Retry.
        dialog->CallAfter([this, chosen] { test::clickControl(button(chosen)); });
        EXPECT_EQ(dialog->ShowModal(), wxGUIDialogFreeWithHelp::kAnswered);
        EXPECT_EQ(dialog->answer(), chosen);
    }
}

TEST_F(FreeDialogTest, ClosingItOtherwiseGivesNoAnswerAndTheCancelResult)
{
    dialog->CallAfter([this] {
        test::captureDialog(*dialog, "free-dialog.png");
        dialog->Close();
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);
    EXPECT_EQ(dialog->answer(), std::nullopt);

    // Deleted directly, because Destroy may put off the deletion and the next check needs the
    // destructor's log line at once.
    delete dialog;
    dialog = nullptr;
    EXPECT_THAT(log.messages("DEBUG"), ::testing::Contains("dtor du wxGUIDialogFree"));
}

TEST_F(FreeDialogTest, TheHelpButtonOpensTheSupportPageAndLeavesTheDialogOpen)
{
    // The support site on loopback, and a stand-in browser recording what
    // it was asked to open.
    // On this platform the site's page is two after the help id.
    VantorConfiguration::getInstance()->setProperty(L"OS_NAME", L"LINUX");
    // 1289 + 2 gives /en/faq/1291.
    const std::string page = "/en/faq/" + std::to_string(kHelpId + 2);
    sandbox.writeFile("site" + page, "help");
    test::NginxServer site(sandbox / "site");
    AbstractUpdateErrorNotifier::setHelpSiteForTesting(utf8ToWide(site.url("")));
    // The script writes its first argument, without a newline, to its own path plus ".args", so
    // the file can be compared with the URL as it is.
    const fs::path opener = sandbox.writeFile("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.args\"\n");
    fs::permissions(opener, fs::owner_all);
    test::ScopedEnvironment environment;
    environment.withoutSystemProxy().set("PATH", (sandbox / "bin").string() + ":/usr/bin:/bin");

    const fs::path opened = sandbox / "bin/xdg-open.args";
    bool openAfterHelp = false;
    dialog->CallAfter([&] {
        wxButton* help = dynamic_cast<wxButton*>(dialog->FindWindowByLabel(Translator::translate("I18N_HELP")));
        if (help != nullptr)
            test::clickControl(*help);
        // The shell creates the file before printf fills it, so existence alone would be too
        // early.
        test::pumpUntil([&] { return fs::exists(opened) && fs::file_size(opened) > 0; });
        openAfterHelp = dialog->IsModal();
        test::clickControl(button(retry));
    });
    EXPECT_EQ(dialog->ShowModal(), wxGUIDialogFreeWithHelp::kAnswered);
    AbstractUpdateErrorNotifier::setHelpSiteForTesting(L"");

    EXPECT_TRUE(openAfterHelp);
    EXPECT_THAT(log.messages("WARN "), ::testing::Not(::testing::Contains("Unable to open the help page in a browser")));
    EXPECT_EQ(dialog->answer(), retry);
    ASSERT_TRUE(fs::exists(opened));
    EXPECT_EQ(test::readFile(opened), site.url(page));
}

} // namespace
