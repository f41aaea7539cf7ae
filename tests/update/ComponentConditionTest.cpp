/*
 * Checks how a condition such as "lang=fr" is parsed and for which values it holds.
 * ComponentCondition::parse gives an empty result for text it refuses; otherwise the condition can
 * list its matching languages, be evaluated against named variables, or be read back as variable,
 * operator and value. Tables of texts cover these uses in turn, and in each comparison the value
 * stands on the left of the operator and the variable on the right.
 */
#include "update/ComponentCondition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vantor::ComponentCondition;
using Op = Vantor::ComponentCondition::Operator;
namespace i18n = Vantor::i18n;

namespace {

// "en,fr" for the languages where the condition holds; "malformed" when it
// does not parse.
std::string matchingCodes(const std::wstring& text)
{
    // A text that parses but holds nowhere gives an empty string, so the tables can tell it from
    // "malformed".
    const auto condition = ComponentCondition::parse(text);
    if (!condition)
        return "malformed";
    std::string codes;
    for (i18n::Language language : condition->matchingLanguages()) {
        if (!codes.empty())
            codes += ',';
        for (wchar_t c : i18n::languageCode(language))
            codes += static_cast<char>(c);
    }
    return codes;
}

TEST(ComponentConditionTest, LanguagesWhereTheConditionHoldsInTheTranslatorsOrder)
{
    struct Case {
        const wchar_t* condition;
        const char* codes;
    };
    // The languages come in the order en, fr, es, de, it, pt, ja, nl, ru, but are compared as
    // text: for "lang>fr" the codes sorting before "fr" are en, es and de. Spaces are dropped even
    // inside quotes and within an operator, and case counts, so "FR" matches nothing. A missing
    // operator or an unknown variable still parses but holds for no language.
    const std::vector<Case> cases{
        {L"lang=fr", "fr"},
        {L"lang==fr", "fr"},
        {L"lang='fr'", "fr"},
        {L"lang=\"fr\"", "fr"},
        {L"lang!='fr'", "en,es,de,it,pt,ja,nl,ru"},
        {L"lang<>fr", "en,es,de,it,pt,ja,nl,ru"},
        // The value is on the left of the operator: "fr > lang".
        {L"lang>fr", "en,es,de"},
        {L"lang>=fr", "en,fr,es,de"},
        {L"lang<fr", "it,pt,ja,nl,ru"},
        {L"lang<=fr", "fr,it,pt,ja,nl,ru"},
        {L"  lang  =  f r  ", "fr"},
        {L"lang = ' f r '", "fr"},
        {L"lang< =fr", "fr,it,pt,ja,nl,ru"},
        {L"lang=\\f\\r", "fr"},
        {L"lang=FR", ""},
        {L"lang=''", ""},
        {L"lang fr", ""},
        {L"lang'fr'", ""},
        {L"country=fr", ""},
        // Negated conditions hold for no language.
        {L"!lang=fr", ""},
        {L" ! lang != fr", ""},
        {L"!country=fr", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.condition)));
        EXPECT_EQ(matchingCodes(c.condition), c.codes);
    }
}

TEST(ComponentConditionTest, OnlyOneComparisonIsAccepted)
{
    // Parentheses, & and | are refused even inside quotes, and so is a value only partly quoted,
    // such as fr'de'. The operator must be spelled in its own order: ">=" is accepted elsewhere,
    // "=>" is not.
    for (const wchar_t* text :
         {L"", L"   ", L"(lang=fr)", L"lang=fr&&lang=de", L"lang=fr||lang=de", L"lang=fr&", L"lang=", L"lang",
          L"=fr", L"!=fr", L"'fr'", L"!", L"!!lang=fr", L"lang!fr", L"lang=<fr", L"lang=>fr", L"lang===fr",
          L"lang<<fr", L"lang=f|r", L"lang='f(r'", L"lang='fr", L"lang='fr'x", L"lang='fr''de'", L"lang=fr'de'",
          L"lang=fr!", L"lang=fr<", L"lang=\\", L"lang\\=fr=", L"lang!lang=fr"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        EXPECT_FALSE(ComponentCondition::parse(text));
    }
}

TEST(ComponentConditionTest, QuotesAndBackslashesInValues)
{
    struct Case {
        const wchar_t* condition;
        const wchar_t* variable;
        Op op;
        const wchar_t* value;
    };
    // Inside one kind of quote the other kind is an ordinary character, and so are the operator
    // signs. A backslash takes the next character as it is, in the variable's name too: "la\ng"
    // written with a backslash reads as "lang".
    const std::vector<Case> cases{
        {L"lang=\"it's\"", L"lang", Op::EQUAL, L"it's"},
        {L"lang='say \"hi\"'", L"lang", Op::EQUAL, L"say\"hi\""},
        {L"lang='it\\'s'", L"lang", Op::EQUAL, L"it's"},
        {L"lang=a\\\\b", L"lang", Op::EQUAL, L"a\\b"},
        {L"lang=\\'x", L"lang", Op::EQUAL, L"'x"},
        {L"lang='a=b<c>!d'", L"lang", Op::EQUAL, L"a=b<c>!d"},
        {L"la\\ng<>x", L"lang", Op::NOT_EQUAL, L"x"},
        {L"lang \"fr\"", L"lang", Op::NONE, L"fr"},
        {L"n>=\u00E9t\u00E9", L"n", Op::GREATER_OR_EQUAL, L"\u00E9t\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.condition)));
        const auto condition = ComponentCondition::parse(c.condition);
        ASSERT_TRUE(condition);
        EXPECT_FALSE(condition->isNegated());
        EXPECT_EQ(condition->variable(), c.variable);
        EXPECT_EQ(condition->comparison(), c.op);
        EXPECT_EQ(condition->value(), c.value);
    }
}

TEST(ComponentConditionTest, VariablesOfOtherKindsCompareAsTheirType)
{
    using Value = ComponentCondition::Value;
    struct Case {
        const wchar_t* condition;
        // The type given here decides how the condition's text is read, so the braces in the table
        // matter: the same "10" can be a signed or unsigned number or text.
        Value variable;
        bool holds;
    };
    // "v>5" asks whether 5 > v, so it holds for 3 and not for 7. Text that does not fully convert
    // to the variable's type makes the condition false, not an error: "3x", a number beyond 64
    // bits, "-5" for an unsigned variable, or two letters for a single character. Negation does
    // not turn such a failure into true.
    const std::vector<Case> cases{
        {L"v>5", int64_t{3}, true},
        {L"v>5", int64_t{7}, false},
        {L"v=-2", int64_t{-2}, true},
        {L"v>=10", uint64_t{10}, true},
        {L"v<=9", uint64_t{10}, true},
        {L"v=-5", uint64_t{5}, false},
        {L"v=18446744073709551615", uint64_t{18446744073709551615u}, true},
        {L"v=3x", int64_t{3}, false},
        {L"v=99999999999999999999", int64_t{1}, false},
        {L"v<2", 2.5, true},
        {L"v=2.5", 2.5, true},
        {L"v=abc", 2.5, false},
        {L"v='a'", L'a', true},
        {L"v>b", L'a', true},
        {L"v=ab", L'a', false},
        // Text compares as text: "10" sorts before "9".
        {L"v>9", std::wstring(L"10"), true},
        {L"v=1 0", std::wstring(L"10"), true},
        {L"!v=abc", int64_t{1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.condition)));
        const auto condition = ComponentCondition::parse(c.condition);
        ASSERT_TRUE(condition);
        EXPECT_EQ(condition->evaluate({{L"v", c.variable}}), c.holds);
    }
}

} // namespace
