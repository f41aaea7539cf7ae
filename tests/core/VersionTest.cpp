#include "core/Version.h"

#include "core/TextConversion.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every test sees the log lines written while it runs, in its own file.
class VersionTest : public ::testing::Test {
protected:
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "log" / "vantor.log"};
};

struct ParseCase {
    const wchar_t* text;
    std::vector<int32_t> components;
    const wchar_t* suffix;
    const wchar_t* printed;
};

TEST_F(VersionTest, ParsesDottedTextsLeniently)
{
    const ParseCase cases[] = {
        {L"2.13.2636", {2, 13, 2636}, L"", L"2.13.2636"},
        {L"1.2.3.4.5", {1, 2, 3, 4, 5}, L"", L"1.2.3.4.5"},
        // Trailing zeros go, but never below two components; inner zeros stay.
        {L"1.2.0.0", {1, 2}, L"", L"1.2"},
        {L"1.0.0", {1, 0}, L"", L"1.0"},
        {L"1.0.2.0", {1, 0, 2}, L"", L"1.0.2"},
        {L"0.0.0.0", {0, 0}, L"", L"0.0"},
        // A single number gets a zero after it.
        {L"3", {3, 0}, L"", L"3.0"},
        {L"0", {0, 0}, L"", L"0.0"},
        // Up to five dots separate two numbers; a trailing dot is dropped.
        {L"1..2", {1, 2}, L"", L"1.2"},
        {L"1.....2", {1, 2}, L"", L"1.2"},
        {L"1.2.", {1, 2}, L"", L"1.2"},
        // A sixth dot stops the numbers and starts the suffix.
        {L"1......2", {1, 0}, L".2", L"1.0.2"},
        // Whatever follows the last number is kept verbatim as the suffix.
        {L"1.2-beta", {1, 2}, L"-beta", L"1.2-beta"},
        {L"1.2.0-rc1", {1, 2}, L"-rc1", L"1.2-rc1"},
        {L"1.2 ", {1, 2}, L" ", L"1.2 "},
        // Leading zeros are read as decimal, not octal.
        {L"1.007", {1, 7}, L"", L"1.7"},
        {L"010.08", {10, 8}, L"", L"10.8"},
        // Numbers too large for 32 bits saturate.
        {L"2147483647", {2147483647, 0}, L"", L"2147483647.0"},
        {L"2147483648", {2147483647, 0}, L"", L"2147483647.0"},
        {L"4294967297.1", {2147483647, 1}, L"", L"2147483647.1"},
        {L"1.99999999999999999999999", {1, 2147483647}, L"", L"1.2147483647"},
        // The first "empty", wherever it stands, reads as 0.0.
        {L"empty", {0, 0}, L"", L"0.0"},
        {L"empty.5", {0, 0, 5}, L"", L"0.0.5"},
        {L"1.empty", {1, 0}, L"", L"1.0"},
        {L"1.2-empty", {1, 2}, L"-0.0", L"1.2-0.0"},
        {L"emptyempty", {0, 0}, L"empty", L"0.0empty"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.text));
        const Version version(c.text);
        EXPECT_EQ(version.components(), c.components);
        EXPECT_EQ(version.suffix(), c.suffix);
        EXPECT_EQ(version.toString(), c.printed);
    }
    EXPECT_THAT(log.messages("WARN "), IsEmpty());
}

TEST_F(VersionTest, UnreadableTextBecomesTheEmptyVersionWithAWarning)
{
    const wchar_t* const texts[] = {L"v1.2", L"", L"-1", L".5", L" 1.2", L"beta", L"v-empty"};
    std::vector<std::string> expectedWarnings;
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(wideToUtf8(text));
        const Version version(text);
        EXPECT_THAT(version.components(), ElementsAre(0, 0));
        EXPECT_EQ(version.suffix(), L""); // the text does not become a suffix
        EXPECT_TRUE(version.isEmpty());
        EXPECT_EQ(version.toString(), L"0.0");
        EXPECT_EQ(version.toDisplayString(), L"empty");
        // The warning quotes the text as given, before "empty" was replaced.
        expectedWarnings.push_back("'" + wideToUtf8(text) + "' is not a valid version. Defaulting to EMPTY");
    }
    EXPECT_EQ(log.messages("WARN "), expectedWarnings);
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
}

// Versions come from the server. A text of millions of numbers is read in
// one pass: parsing it by erasing each number from the front took minutes,
// well past the test's time limit.
TEST_F(VersionTest, AHugeVersionTextIsReadWhole)
{
    constexpr size_t kNumbers = 2'000'000;
    std::wstring text;
    text.reserve(2 * kNumbers + 8);
    for (size_t i = 0; i < kNumbers; ++i)
        text += i % 2 == 0 ? L"7." : L"3.";
    text += L"-tail";
    const Version version(text);
    ASSERT_EQ(version.components().size(), kNumbers);
    EXPECT_EQ(version.components().front(), 7);
    EXPECT_EQ(version.components().back(), 3);
    EXPECT_EQ(version.suffix(), L"-tail");
    EXPECT_EQ(version.toString(), text.substr(0, text.size() - 6) + L"-tail");
}

TEST_F(VersionTest, DefaultIsTheEmptyVersion)
{
    const Version version;
    EXPECT_THAT(version.components(), ElementsAre(0, 0));
    EXPECT_EQ(version.suffix(), L"");
    EXPECT_TRUE(version.isEmpty());
    EXPECT_EQ(version.toString(), L"0.0");
    EXPECT_EQ(version.toDisplayString(), L"empty");
    EXPECT_EQ(version, Version(L"empty"));
}

TEST_F(VersionTest, DisplayShowsALeadingZeroZeroAsEmpty)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* display;
        bool isEmpty;
    };
    const Case cases[] = {
        {L"empty", L"empty", true},
        {L"0.0.0", L"empty", true},
        // Only the first three characters are replaced.
        {L"0.0.5", L"empty.5", false},
        {L"empty.5", L"empty.5", false},
        // A suffix alone makes a version non-empty.
        {L"0.0-beta", L"empty-beta", false},
        {L"0.1", L"0.1", false},
        {L"0.05", L"0.5", false},
        {L"10.0.1", L"10.0.1", false},
        {L"1.2", L"1.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.text));
        const Version version(c.text);
        EXPECT_EQ(version.toDisplayString(), c.display);
        EXPECT_EQ(version.isEmpty(), c.isEmpty);
    }
}

TEST_F(VersionTest, ComparesComponentsLexicographicallyIgnoringTheSuffix)
{
    enum class Order { Less, Equal, Greater };
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        Order order;
    };
    const Case cases[] = {
        {L"1.2", L"1.2.0", Order::Equal},
        {L"1", L"1.0.0", Order::Equal},
        {L"1.2", L"1.2.5", Order::Less},
        {L"1.2.3", L"1.2.3.1", Order::Less}, // a proper prefix is smaller
        {L"1.0.0.1", L"1.0.1", Order::Less},
        {L"1.10", L"1.9", Order::Greater}, // numbers, not texts
        {L"2", L"1.99.99", Order::Greater},
        {L"1.2-beta", L"1.2", Order::Equal}, // the suffix is not compared
        {L"1.2-rc", L"1.2-beta", Order::Equal},
        {L"1.2-zzz", L"1.3-aaa", Order::Less},
        {L"empty", L"0.0.1", Order::Less},
        {L"empty", L"v1.2", Order::Equal},
        {L"2147483648", L"2147483647", Order::Equal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.a) + " vs " + wideToUtf8(c.b));
        const Version a(c.a);
        const Version b(c.b);
        const bool less = c.order == Order::Less;
        const bool equal = c.order == Order::Equal;
        const bool greater = c.order == Order::Greater;

        EXPECT_EQ(a == b, equal);
        EXPECT_EQ(a != b, !equal);
        EXPECT_EQ(a < b, less);
        EXPECT_EQ(a <= b, less || equal);
        EXPECT_EQ(a > b, greater);
        EXPECT_EQ(a >= b, greater || equal);

        EXPECT_EQ(b == a, equal);
        EXPECT_EQ(b != a, !equal);
        EXPECT_EQ(b < a, greater);
        EXPECT_EQ(b <= a, greater || equal);
        EXPECT_EQ(b > a, less);
        EXPECT_EQ(b >= a, less || equal);
    }
}

} // namespace
} // namespace Vantor
