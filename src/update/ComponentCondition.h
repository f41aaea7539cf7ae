#pragma once

#include "i18n/i18n.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Vantor {

// The condition of a component in the definitions: one comparison of a
// variable with a value, such as lang='fr' or lang != de, optionally negated
// by a leading "!". Only the variable lang is set by the program; the other
// value kinds are there so that a condition on a number reads naturally.
//
// The operator is applied with the value on the left: "lang>fr" holds when
// "fr" > lang, that is for the codes that sort before "fr". Definitions on
// the update server are written with that reading.
//
// A leading "!" marks the condition as negated, and a negated condition
// holds for no language: definitions already published rely on "!" taking
// a component out of every language, so it is not read as an inversion.
class ComponentCondition {
public:
    enum class Operator {
        NONE, // a name directly followed by a value: never holds
        EQUAL,
        NOT_EQUAL,
        LESS,
        LESS_OR_EQUAL,
        GREATER,
        GREATER_OR_EQUAL,
    };

    using Value = std::variant<std::wstring, wchar_t, int64_t, uint64_t, double>;
    using Variables = std::map<std::wstring, Value>;

    // Nothing when the text is not one comparison. Grouping with
    // parentheses, "&&" and "||" is refused.
    static std::optional<ComponentCondition> parse(const std::wstring& text);

    // False for an unknown variable and for a value that does not convert to
    // the variable's kind (before negation).
    bool evaluate(const Variables& variables) const;
    // The translator's languages, in its order, for which the condition
    // holds with lang set to the language's code.
    std::vector<i18n::Language> matchingLanguages() const;

    bool isNegated() const { return negated_; }
    const std::wstring& variable() const { return variable_; }
    Operator comparison() const { return operator_; }
    const std::wstring& value() const { return value_; }

private:
    ComponentCondition() = default;

    bool negated_ = false;
    std::wstring variable_;
    Operator operator_ = Operator::NONE;
    std::wstring value_;
};

} // namespace Vantor
