#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Vantor::publish {

// The known word a publisher most likely meant by an unknown one: the only
// known word within a small edit distance (a swap of two neighbouring
// letters counts as one edit; letter case is ignored), or nothing when none
// or several are that close.
std::optional<std::string> nearestName(const std::string& word, const std::vector<std::string>& known);

// What to tell a publisher who wrote word: "write X" with the nearest known
// word, otherwise "write X" when only one word is known, otherwise "write
// one of A, B, C". Each known word is shown between before and after ("<"
// and ">" for an element, "" and "=" for an attribute).
std::string writeInstead(const std::string& word, const std::vector<std::string>& known, const std::string& before = "",
                         const std::string& after = "");

} // namespace Vantor::publish
