#include "ui/console/ConsoleUserInterface.h"

#include <gtest/gtest.h>

using namespace Vantor;

namespace {

TEST(ConsoleUserInterfaceTest, TranslatedTextsTakeTheirArgumentsInOrderAndNeverMore)
{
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

} // namespace
