#pragma once

#include <tinyxml2.h>

#include <string>

namespace Vantor::publish {

// A parse error of tinyxml2 in words a publisher editing the file acts on.
// tinyxml2 reports the line where the faulty construct starts: for an
// element left open at the end of the file, the line of its start tag.
std::string xmlErrorText(tinyxml2::XMLError error);

} // namespace Vantor::publish
