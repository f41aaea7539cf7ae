#pragma once

#include <string>
#include <vector>

namespace Vantor::publish {

// The codes Vantor gives its condition variable lang, one per language it
// knows, in its own order.
const std::vector<std::string>& languageCodes();

// Why code is not one of languageCodes(), with the code meant; empty when
// it is one.
std::string languageCodeProblem(const std::string& code);

// Why a component's condition would not work as written in Vantor, which
// reads one comparison of lang with a language code; empty when it would.
std::string conditionProblem(const std::string& condition);

} // namespace Vantor::publish
