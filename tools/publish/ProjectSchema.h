#pragma once

#include <tinyxml2.h>

#include <string>

namespace Vantor::publish {

// Checks that project.xml holds only the elements and attributes the
// publisher reads, where it reads them: a misspelt name would otherwise be
// ignored and publish something else than meant (a condition dropped, a
// component made mandatory). Refuses the first stranger as bad input at
// its line in file, with the name most likely meant.
void checkProjectSchema(const tinyxml2::XMLDocument& document, const std::string& file);

} // namespace Vantor::publish
