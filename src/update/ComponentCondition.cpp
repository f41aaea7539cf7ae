/*
 * Turns the text of a single comparison, such as a>=5, into a condition and tests it against
 * named, typed variables. The parser goes through the text once with a small state machine and
 * gives nothing for text outside its grammar. The value is kept as text and converted only during
 * evaluation, to the type the variable has there, so one parsed condition can be tested against
 * different sets of variables. The languages a condition selects are found by evaluating it once
 * for each language.
 */
#include "update/ComponentCondition.h"

#include <charconv>
#include <limits>

namespace Vantor {

namespace {

using Operator = ComponentCondition::Operator;

bool isSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool isQuote(wchar_t c) { return c == L'"' || c == L'\''; }
bool isOperatorCharacter(wchar_t c) { return c == L'!' || c == L'<' || c == L'=' || c == L'>'; }
// Kept for the compound conditions this parser does not accept, so they are
// refused instead of being read as part of a name or a value.
bool isGroupingCharacter(wchar_t c) { return c == L'&' || c == L'|' || c == L'(' || c == L')'; }

// Sequences the parser can collect but that mean nothing, such as =< or a lone !, end here without
// an operator, which makes the parse fail.
std::optional<Operator> operatorFromText(const std::wstring& text)
{
    if (text == L"=" || text == L"==")
        return Operator::EQUAL;
    if (text == L"!=" || text == L"<>")
        return Operator::NOT_EQUAL;
    if (text == L"<")
        return Operator::LESS;
    if (text == L"<=")
        return Operator::LESS_OR_EQUAL;
    if (text == L">")
        return Operator::GREATER;
    if (text == L">=")
        return Operator::GREATER_OR_EQUAL;
    return std::nullopt;
}

// Value on the left, variable on the right: see the class comment.
template <class T>
bool compare(const T& variable, const T& value, Operator op)
{
    // The operand order matters only for the four ordering operators. For the text a<5 with a at
    // 7, the test is 5 < 7, which holds; with a at 3 it does not.
    switch (op) {
    case Operator::EQUAL:
        return variable == value;
    case Operator::NOT_EQUAL:
        return variable != value;
    case Operator::GREATER:
        return value > variable;
    case Operator::GREATER_OR_EQUAL:
        return value >= variable;
    case Operator::LESS:
        return value < variable;
    case Operator::LESS_OR_EQUAL:
        return value <= variable;
    case Operator::NONE:
        break;
    }
    return false;
}

// from_chars reads narrow ASCII in the C locale, whatever the process
// locale is; anything else in the value cannot be a number anyway.
std::optional<std::string> asciiText(const std::wstring& text)
{
    std::string ascii;
    ascii.reserve(text.size());
    for (wchar_t c : text) {
        // The lower bound matters where wchar_t is signed, and it also refuses an embedded null
        // character.
        if (c <= 0 || c >= 0x80)
            return std::nullopt;
        ascii += static_cast<char>(c);
    }
    return ascii;
}

// The whole text must be one number that fits the type. For an integer type, 12 is read, while 12a
// and 1.5 are refused because reading stops before the end, and a number out of range is refused
// through the error code.
template <class Number>
std::optional<Number> parseNumber(const std::wstring& text)
{
    const std::optional<std::string> ascii = asciiText(text);
    if (!ascii || ascii->empty())
        return std::nullopt;
    const char* first = ascii->data();
    const char* last = first + ascii->size();
    if constexpr (std::is_unsigned_v<Number>) {
        if (*first == '-')
            return std::nullopt;
    }
    Number number{};
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return number;
}

// Picks the comparison by the type the variable holds. The overloads for strings and wide
// characters are exact matches and win over the template, which handles the remaining types as
// numbers.
struct ComparisonVisitor {
    const std::wstring& value;
    Operator op;

    bool operator()(const std::wstring& variable) const { return compare(variable, value, op); }
    // The length is tested first, so value[0] is read only when there is exactly one character.
    bool operator()(wchar_t variable) const { return value.size() == 1 && compare(variable, value[0], op); }
    template <class Number>
    bool operator()(Number variable) const
    {
        const std::optional<Number> number = parseNumber<Number>(value);
        // A value that is no number of this type fails under every operator, NOT_EQUAL included.
        return number && compare(variable, *number, op);
    }
};

} // namespace

// A name must come first, then an operator and a value, bare or quoted. For a >= 5 the states run
// NAME, AFTER_NAME, OPERATOR and VALUE, giving variable a and value 5. The operator may be
// missing, as in a 5, and operator_ then keeps its initial value.
std::optional<ComponentCondition> ComponentCondition::parse(const std::wstring& text)
{
    enum class State { START, NAME, AFTER_NAME, OPERATOR, VALUE, QUOTED, CLOSED };

    ComponentCondition condition;
    State state = State::START;
    wchar_t quote = 0;
    std::wstring operatorText;
    bool seenAnything = false;

    // Leaves the operator state; the value starts with the character that
    // ended it.
    auto closeOperator = [&]() -> bool {
        const std::optional<Operator> op = operatorFromText(operatorText);
        if (!op)
            return false;
        condition.operator_ = *op;
        return true;
    };

    for (size_t at = 0; at < text.size(); ++at) {
        wchar_t c = text[at];
        // Taken before the flag is updated, so it is true for leading spaces and for the first
        // other character.
        const bool first = !seenAnything;
        if (!isSpace(c))
            seenAnything = true;

        bool escaped = false;
        // A backslash counts only before another backslash or a quote, and the pair then yields
        // the second character as a literal. Before anything else, or at the end of the text, the
        // backslash is dropped and the next character keeps its usual meaning.
        if (c == L'\\') {
            if (at + 1 < text.size() && (text[at + 1] == L'\\' || isQuote(text[at + 1]))) {
                c = text[++at];
                escaped = true;
            } else {
                continue;
            }
        }

        // Handled before the general rules, so operator characters and the other kind of quote are
        // plain text here. Spaces are dropped, so 'a b' gives ab, and grouping characters are
        // refused even between quotes.
        if (state == State::QUOTED) {
            if (!escaped && c == quote) {
                state = State::CLOSED;
            } else if (isGroupingCharacter(c)) {
                return std::nullopt;
            } else if (!isSpace(c)) {
                condition.value_ += c;
            }
            continue;
        }

        if (escaped) {
            // A literal character, ordinary wherever it appears.
        } else if (isSpace(c)) {
            // Only a name is ended by a space. Spaces elsewhere are skipped without a change of
            // state, so a = 1 2 has the value 12.
            if (state == State::NAME)
                state = State::AFTER_NAME;
            continue;
        } else if (isGroupingCharacter(c)) {
            return std::nullopt;
        } else if (isOperatorCharacter(c)) {
            switch (state) {
            case State::START:
                // A negation mark must be the first character other than a space; a second one is
                // refused, as is any other operator before the name.
                if (c == L'!' && first && !condition.negated_) {
                    condition.negated_ = true;
                    continue;
                }
                return std::nullopt;
            case State::NAME:
            case State::AFTER_NAME:
                state = State::OPERATOR;
                operatorText = c;
                continue;
            case State::OPERATOR:
                // No operator is longer than two characters, so a third is refused at once.
                if (operatorText.size() >= 2)
                    return std::nullopt;
                operatorText += c;
                continue;
            default:
                return std::nullopt;
            }
        } else if (isQuote(c)) {
            switch (state) {
            case State::OPERATOR:
                // The operator must be settled before the state changes, as operatorText is not
                // looked at again once the value has begun.
                if (!closeOperator())
                    return std::nullopt;
                [[fallthrough]];
            case State::NAME:
            case State::AFTER_NAME:
                state = State::QUOTED;
                quote = c;
                continue;
            default:
                return std::nullopt;
            }
        }

        // Only ordinary and escaped characters get here. After a closing quote they are refused,
        // so nothing but spaces, and backslashes that escape nothing, may follow a quoted value.
        switch (state) {
        case State::START:
            state = State::NAME;
            condition.variable_ += c;
            break;
        case State::NAME:
            condition.variable_ += c;
            break;
        case State::OPERATOR:
            if (!closeOperator())
                return std::nullopt;
            [[fallthrough]];
        case State::AFTER_NAME:
            state = State::VALUE;
            [[fallthrough]];
        case State::VALUE:
            condition.value_ += c;
            break;
        default:
            return std::nullopt;
        }
    }

    // The text may end only inside a bare value or after a closing quote. An empty text, a name
    // alone, a trailing operator and an unclosed quote all fail, while a="" passes with an empty
    // value.
    if (state != State::VALUE && state != State::CLOSED)
        return std::nullopt;
    return condition;
}

bool ComponentCondition::evaluate(const Variables& variables) const
{
    const auto found = variables.find(variable_);
    // The lookup is tested first, so the visitor never sees a missing entry. A comparison on an
    // unknown variable does not hold, even with NOT_EQUAL.
    const bool holds =
        found != variables.end() && std::visit(ComparisonVisitor{value_, operator_}, found->second);
    return !negated_ && holds;
}

std::vector<i18n::Language> ComponentCondition::matchingLanguages() const
{
    std::vector<i18n::Language> languages;
    // Relies on the language values being consecutive from LANG_EN, with LANG_UNKNOWN just past
    // the last one; the result follows that order.
    for (int value = i18n::LANG_EN; value < i18n::LANG_UNKNOWN; ++value) {
        const auto language = static_cast<i18n::Language>(value);
        // lang is the only variable supplied, so a condition on any other variable selects no
        // language.
        if (evaluate({{L"lang", i18n::languageCode(language)}}))
            languages.push_back(language);
    }
    return languages;
}

} // namespace Vantor
