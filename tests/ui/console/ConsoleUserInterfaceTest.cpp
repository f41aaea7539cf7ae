/*
 * Checks how the console interface fills the placeholders of a translated text and composes its
 * progress line from a PatchFullDescription. The progress test reuses one description for two
 * lines, so what the first stage sets carries over unless it is overwritten.
 */
#include "ui/console/ConsoleUserInterface.h"

#include "i18n/Translator.h"
#include "i18n/i18n.h"

#include <gtest/gtest.h>

using namespace Vantor;

namespace {

TEST(ConsoleUserInterfaceTest, TranslatedTextsTakeTheirArgumentsInOrderAndNeverMore)
{
    // Arguments go in as ready text whatever the conversion asks for: 50.0 stays 50.0 under %3.2f.
    // A placeholder without an argument becomes empty, %n is left as it is, and surplus arguments
    // are dropped.
    const std::vector<std::tuple<std::wstring, std::vector<std::wstring>, std::wstring>> cases = {
        {L"Downloading patch %d/%d", {L"1", L"3"}, L"Downloading patch 1/3"},
        {L"Downloading %s/%s : %3.2f%% (%s)", {L"1kB", L"2kB", L"50.0", L"3kB/s"}, L"Downloading 1kB/2kB : 50.0% (3kB/s)"},
        {L"Frozen for %ld seconds", {L"40"}, L"Frozen for 40 seconds"},
        {L"%s %s %s %n", {L"only"}, L"only   %n"},
        {L"100%", {}, L"100%"},
        {L"no placeholder", {L"unused"}, L"no placeholder"},
    };
    for (const auto& [text, arguments, expected] : cases)
        EXPECT_EQ(ConsoleUserInterface::fill(text, arguments), expected) << std::string(text.begin(), text.end());
}

// The percentage, the sizes and the time left all measure the component's
// own run; the count of components tells where the whole update stands.
TEST(ConsoleUserInterfaceTest, TheProgressLineMeasuresOneThingTheComponentsRun)
{
    Translator::fillTables();
    i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
    PatchFullDescription progress;
    progress.componentName = L"Base";
    progress.fromVersion = Version(L"1.0");
    progress.toVersion = Version(L"1.2");
    progress.patchCount = 2;
    progress.step = 1;
    progress.componentsToUpdate = 2;
    progress.overallProgress = 0.25f; // the whole update: half of the first of two components
    progress.componentProgress = 0.5f;
    progress.bytesReceived = 512;
    progress.bytesExpected = 1024;
    progress.currentSpeed = 256.0f;
    progress.averageSpeed = 256.0f;
    // The time left comes from the component's bytes: (1024 - 512) / 256 B/s is 2 seconds. The 25%
    // of the whole update does not appear.
    EXPECT_EQ(ConsoleUserInterface::progressLine(progress),
              L"(1/2) Base 1.0 -> 1.2 | Downloading patch 1/2 | 50.0% | 512B/1kB | 256.00B/s | 0:00:02");

    progress.componentsToUpdate = 1;
    progress.overallProgress = 0.5f;
    progress.patchesInstalled = 2;
    progress.step = 4;
    progress.componentProgress = 1.0f;
    progress.bytesReceived = 1024;
    // A single component loses the (1/2) prefix, and with no bytes left the time is a question
    // mark.
    EXPECT_EQ(ConsoleUserInterface::progressLine(progress),
              L"Base 1.0 -> 1.2 | Component up to date | 100.0% | 1kB/1kB | 256.00B/s | ?");
}

} // namespace
