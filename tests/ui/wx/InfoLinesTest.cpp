/*
 * Checks that information lines are kept by key: setting a known key rewrites its line in place,
 * and appending hands out keys from a cycle of 26.
 */
#include "ui/wx/InfoLines.h"

#include <gtest/gtest.h>

using namespace Vantor;

namespace {

TEST(InfoLinesTest, AKeySetTwiceKeepsOneLineInItsPlace)
{
    InfoLines lines;
    lines.set(L"maininfo", L"one", 0);
    lines.set(L"parts", L"two", 0);
    lines.set(L"maininfo", L"three", 3);
    ASSERT_EQ(lines.lines().size(), 2u);
    EXPECT_EQ(lines.lines()[0], (InfoLines::Line{L"maininfo", L"three", 3}));
}

TEST(InfoLinesTest, TheTwentySeventhAppendedLineReusesTheFirstKey)
{
    InfoLines lines;
    lines.append(L"before", 0);
    // Clearing also restarts the cycle, so the next line gets keya although "before" had already
    // used a key.
    lines.clear();
    for (int i = 0; i < 26; ++i)
        lines.append(L"line " + std::to_wstring(i), 2);
    ASSERT_EQ(lines.lines().size(), 26u);
    EXPECT_EQ(lines.lines().front().key, L"keya");
    EXPECT_EQ(lines.lines().back().key, L"keyz");
    // After keyz the cycle returns to keya, so this rewrites the front line and the count stays at
    // 26.
    lines.append(L"again", 1);
    ASSERT_EQ(lines.lines().size(), 26u);
    EXPECT_EQ(lines.lines().front(), (InfoLines::Line{L"keya", L"again", 1}));
}

} // namespace
