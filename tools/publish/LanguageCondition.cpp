/*
 * Finds out before publishing whether a component's language condition would work in Vantor, by
 * running it through Vantor's own parser and language list. Each check returns a message that
 * tells the publisher what to write, or an empty string when there is nothing to report.
 */
#include "LanguageCondition.h"

#include "NearestName.h"
#include "core/TextConversion.h"
#include "i18n/i18n.h"
#include "update/ComponentCondition.h"

#include <algorithm>

namespace Vantor::publish {

const std::vector<std::string>& languageCodes()
{
    // The values lang takes when Vantor matches a condition to languages.
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> list;
        // The loop counts through the enumeration, so it relies on the languages having
        // consecutive values from LANG_EN up to LANG_UNKNOWN, which itself is left out.
        for (int value = i18n::LANG_EN; value < i18n::LANG_UNKNOWN; ++value)
            list.push_back(wideToUtf8(i18n::languageCode(static_cast<i18n::Language>(value))));
        return list;
    }();
    return codes;
}

std::string languageCodeProblem(const std::string& code)
{
    if (std::find(languageCodes().begin(), languageCodes().end(), code) != languageCodes().end())
        return "";
    return "\"" + code + "\" is not a language code Vantor knows: " + writeInstead(code, languageCodes());
}

std::string conditionProblem(const std::string& condition)
{
    const std::string quoted = "condition \"" + condition + "\"";
    const std::optional<ComponentCondition> parsed = ComponentCondition::parse(utf8ToWide(condition));
    if (!parsed)
        return quoted + " is not one comparison of lang with a language code: write it like lang=='fr'";
    // Vantor reads a leading '!' as "for no language", not as a negation.
    if (parsed->isNegated())
        return quoted + " starts with '!', which makes it hold for no language: write lang!='fr' to leave out "
                        "one language";
    const std::string variable = wideToUtf8(parsed->variable());
    if (variable != "lang")
        return quoted + " tests " + variable + ", a variable Vantor does not set: write lang";
    // The value is fetched before the operator test because that message quotes it in its
    // suggested spelling.
    const std::string value = wideToUtf8(parsed->value());
    if (parsed->comparison() == ComponentCondition::Operator::NONE)
        return quoted + " has no comparison operator: write lang=='" + value + "'";
    // The code is judged last, once the rest of the condition is known to be sound, so a message
    // names the first obstacle only.
    if (const std::string problem = languageCodeProblem(value); !problem.empty())
        return quoted + ": " + problem;
    return "";
}

} // namespace Vantor::publish
