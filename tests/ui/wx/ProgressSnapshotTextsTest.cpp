/*
 * Checks the conversion of a PatchFullDescription into the texts, styles and progress values the
 * window shows, and the question asked before quitting. Each test adjusts the fixture's
 * description, calls ProgressSnapshotTexts::from, and compares the result with texts built from
 * the same translation tables. A few literal English texts are compared as well, so that an error
 * shared by both sides would still show.
 */
#include "ui/wx/ProgressSnapshotTexts.h"

#include "core/AbstractUpdateErrorNotifier.h"
#include "events/Event.h"
#include "i18n/Translator.h"

#include <gtest/gtest.h>

using namespace Vantor;

namespace Vantor {
// Lets the test framework print a Line in a failure message. It is found by argument-dependent
// lookup, so it must stay in the namespace that encloses the type. The text is narrowed character
// by character, which keeps ASCII only.
void PrintTo(const ProgressSnapshotTexts::Line& line, std::ostream* out)
{
    *out << "style " << line.style << " \"" << std::string(line.text.begin(), line.text.end()) << "\"";
}
} // namespace Vantor

namespace {

class ProgressSnapshotTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both the expected and the actual texts are looked up in these tables, so they must be
        // filled and the language fixed before a test body runs.
        Translator::fillTables();
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
    }

    // Builds an expected text by the route translate, then fill, with the arguments in placeholder
    // order.
    static std::wstring filled(const char* key, const std::vector<std::wstring>& arguments)
    {
        return Translator::fill(Translator::translate(key), arguments);
    }

    // A fresh description for each test, since the framework constructs a new fixture every time;
    // changes made by one test do not reach the next.
    PatchFullDescription progress = [] {
        PatchFullDescription description;
        description.componentName = L"music";
        description.componentsToUpdate = 3;
        description.patchCount = 2;
        description.step = 1;
        description.stepProgress = 0.25f;
        description.overallProgress = 0.5f;
        return description;
    }();
};

TEST_F(ProgressSnapshotTextsTest, TheMainTextNamesTheComponentOnlyWhenThereAreSeveral)
{
    progress.componentsToUpdate = 1;
    EXPECT_EQ(ProgressSnapshotTexts::from(progress).mainText, Translator::translate("I18N_UPDATING_GAME"));
    progress.componentsToUpdate = 3;
    // The index shown is the component being worked on, one more than those done: 1 done gives 2
    // of 3.
    progress.componentsDone = 1;
    EXPECT_EQ(ProgressSnapshotTexts::from(progress).mainText, filled("I18N_UPDATING_COMPONENT", {L"2", L"3", L"music"}));
    // The last component done: the index stays at the count.
    progress.componentsDone = 3;
    // Three done would give 4 of 3 without the cap.
    EXPECT_EQ(ProgressSnapshotTexts::from(progress).mainText, filled("I18N_UPDATING_COMPONENT", {L"3", L"3", L"music"}));
    EXPECT_EQ(ProgressSnapshotTexts::from(progress).mainText, L"Updating component 3/3 (music)");
}

TEST_F(ProgressSnapshotTextsTest, ThePatchIndexStopsAtTheCountAndTheStepChoosesTheSecondText)
{
    struct Case {
        int32_t step;
        const char* key;
    };
    for (const Case& c : {Case{1, "I18N_DOWNLOADING_PATCH"}, Case{2, "I18N_UNCOMPRESSING_PATCH"},
                          Case{3, "I18N_INSTALLING_PATCH"}, Case{4, "I18N_COMPONENT_UP_TO_DATE"},
                          Case{0, "I18N_COMPONENT_UP_TO_DATE"}}) {
        progress.step = c.step;
        // Both patches are installed, so the index would be 3 without the cap; the expected
        // arguments stay 2 of 2 at every step.
        progress.patchesInstalled = 2;
        EXPECT_EQ(ProgressSnapshotTexts::from(progress).subText, filled(c.key, {L"2", L"2"})) << c.step;
    }
    // The step progress goes to the second bar and the overall progress to the main one, both
    // unchanged.
    EXPECT_FLOAT_EQ(ProgressSnapshotTexts::from(progress).subProgress, 0.25f);
    EXPECT_FLOAT_EQ(ProgressSnapshotTexts::from(progress).mainProgress, 0.5f);
}

TEST_F(ProgressSnapshotTextsTest, TheSizeLineAddsTheChangeOnlyAboveOneMebibyte)
{
    progress.sizeAfterInstall = 5u * 1024 * 1024;
    struct Case {
        int64_t used;
        const char* key; // nullptr: no parenthesis
    };
    // The limit is strict and applies to both signs: exactly 1 MiB either way adds nothing, one
    // byte more does. A change of 5 MiB, equal to the size after installation, adds nothing
    // either.
    for (const Case& c : {Case{1024 * 1024, nullptr}, Case{-1024 * 1024, nullptr},
                          Case{1024 * 1024 + 1, "I18N_UI_SIZE_INFO_INCREMENT"},
                          Case{-3 * 1024 * 1024, "I18N_UI_SIZE_INFO_DECREMENT"},
                          Case{5 * 1024 * 1024, nullptr}}) {
        progress.usedSize = c.used;
        const std::wstring line = ProgressSnapshotTexts::from(progress).sizeInfo.text;
        const std::wstring base = filled("I18N_UI_SIZE_INFO", {L"5MB"});
        if (c.key == nullptr) {
            EXPECT_EQ(line, base) << c.used;
            continue;
        }
        // The sign has already chosen between increment and decrement, so the size is given as a
        // magnitude: -3 MiB is written as the text for 3 MiB.
        const uint64_t magnitude = static_cast<uint64_t>(c.used < 0 ? -c.used : c.used);
        EXPECT_EQ(line, base + L"\n(" + filled(c.key, {AbstractUpdateErrorNotifier::sizeText(magnitude)}) + L")")
            << c.used;
    }
}

TEST_F(ProgressSnapshotTextsTest, TheStepLinesFollowTheTable)
{
    using Line = ProgressSnapshotTexts::Line;
    progress.stepProgress = 0.5f;
    progress.bytesInCurrentFile = 2048;
    progress.patchDownloadSize = 4096;
    progress.currentSpeed = 1024.0f;
    progress.averageSpeed = 2048.0f;
    // While a download runs its line shows the current speed; once it is done, the line below
    // shows 100.00 and the average speed. The two speeds differ here so that a mix-up would fail.
    const Line downloading{filled("I18N_UI_DOWNLOADING_INFO", {L"2kB", L"4kB", L"50.00", AbstractUpdateErrorNotifier::speedText(1024.0)}), INFO_NORMAL};
    const Line downloaded{filled("I18N_UI_DOWNLOADING_INFO", {L"2kB", L"4kB", L"100.00", AbstractUpdateErrorNotifier::speedText(2048.0)}), INFO_SUCCESS};
    const Line unflatting{filled("I18N_UI_UNFLATTING_INFO", {L"50.00"}), INFO_NORMAL};
    const Line unflatted{filled("I18N_UI_UNFLATTING_INFO", {L"100.00"}), INFO_SUCCESS};
    const Line installing{filled("I18N_UI_INSTALLATION_INFO", {L"50.00"}), INFO_NORMAL};
    const Line installed{filled("I18N_UI_INSTALLATION_INFO", {L"100.00"}), INFO_SUCCESS};
    // A default Line is a line that is present but blank, which is not the same as std::nullopt,
    // where there is no line at all.
    const Line empty;
    struct Case {
        int32_t step;
        std::optional<Line> download, unflat, install;
    };
    // Steps 0 to 5 give all three lines: blank before their stage, INFO_NORMAL during it,
    // INFO_SUCCESS after it. Steps outside that range give none.
    const std::vector<Case> cases = {
        {0, empty, empty, empty},
        {1, downloading, empty, empty},
        {2, downloaded, unflatting, empty},
        {3, downloaded, unflatted, installing},
        {4, downloaded, unflatted, installed},
        {5, downloaded, unflatted, installed},
        {6, std::nullopt, std::nullopt, std::nullopt},
        {-1, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        progress.step = c.step;
        const ProgressSnapshotTexts texts = ProgressSnapshotTexts::from(progress);
        EXPECT_EQ(texts.download, c.download) << c.step;
        EXPECT_EQ(texts.unflat, c.unflat) << c.step;
        EXPECT_EQ(texts.install, c.install) << c.step;
    }
    // Back to the download step, this time against literal text: 1024 bytes per second must read
    // 1.00kB/s.
    progress.step = 1;
    EXPECT_EQ(ProgressSnapshotTexts::from(progress).download->text, L"Downloading 2kB/4kB : 50.00% (1.00kB/s)");
}

TEST_F(ProgressSnapshotTextsTest, TheQuitQuestionListsTheUpdateBeforeTheGame)
{
    const std::wstring question = Translator::translate("I18N_WARN_CLOSE_BLOCKED");
    const std::wstring update = L"\n    \u2022 " + Translator::translate("I18N_WARN_UPDATE_RUNNING");
    const std::wstring game = L"\n    \u2022 " + Translator::translate("I18N_WARN_GAME_RUNNING");
    // The reasons are bit flags, so they combine with |; their order in the text is fixed, each on
    // its own bulleted line.
    EXPECT_EQ(quitConfirmationText(QUIT_BLOCKED_BY_UPDATE | QUIT_BLOCKED_BY_GAME), question + update + game);
    EXPECT_EQ(quitConfirmationText(QUIT_BLOCKED_BY_GAME), question + game);
}

} // namespace
