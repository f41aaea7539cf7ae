/*
 * Pins down both directions of the UTF-8 conversion, including malformed input and characters
 * beyond 16 bits, then joins them in a round trip.
 */
#include "core/TextConversion.h"

#include <gtest/gtest.h>

using Vantor::utf8ToWide;
using Vantor::wideToUtf8;

namespace {

struct DecodeCase {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

TEST(TextConversion, DecodesUtf8IntoSixteenBitUnits)
{
    // A lead byte that meets another lead is dropped without a question mark, so E2 C3 A9 gives
    // only U+00E9. F8 yields a question mark but leaves C3 waiting, and A9 then completes it.
    const DecodeCase cases[] = {
        {"ascii", "Kelto 2", L"Kelto 2"},
        {"two-byte", "caf\xC3\xA9", L"caf\u00E9"},
        {"three-byte", "\xE2\x82\xAC", L"\u20AC"},
        {"four-byte truncated to 16 bits", "\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600 & 0xFFFF))},
        {"byte above F7", "a\xF8z", L"a?z"},
        {"stray continuation", "a\x80z", L"a?z"},
        {"cut short by ascii", "\xC3z", L"?z"},
        {"cut short by the end", "ab\xE2\x82", L"ab?"},
        {"new lead restarts silently", "\xE2\xC3\xA9", L"\u00E9"},
        {"F8 leaves an open sequence open", "\xC3\xF8\xA9", L"?\u00E9"},
        {"empty", "", L""},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide);
    }
}

TEST(TextConversion, EncodesEachUnitOnItsOwn)
{
    EXPECT_EQ(wideToUtf8(L"Kelto"), "Kelto");
    EXPECT_EQ(wideToUtf8(L"\u00E9"), "\xC3\xA9");
    // U+07FF is the last two-byte value and U+0800 the first three-byte one.
    EXPECT_EQ(wideToUtf8(L"\u07FF\u0800"), "\xDF\xBF\xE0\xA0\x80");
    EXPECT_EQ(wideToUtf8(L"\uFFFF"), "\xEF\xBF\xBF");
}

TEST(TextConversion, CharacterAboveBmpBecomesTwoThreeByteSequences)
{
    // U+1F600 is the surrogate pair D83D DE00, each written on its own.
    std::wstring text;
    text.push_back(static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(wideToUtf8(text), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(TextConversion, RoundTripsEveryBmpUnitOutsideSurrogates)
{
    std::wstring all;
    // Stopping before FFFF keeps the counter from wrapping where wchar_t has 16 bits.
    for (wchar_t unit = 1; unit < 0xFFFF; ++unit)
        if (unit < 0xD800 || unit > 0xDFFF)
            all.push_back(unit);
    EXPECT_EQ(utf8ToWide(wideToUtf8(all)), all);
}

} // namespace
