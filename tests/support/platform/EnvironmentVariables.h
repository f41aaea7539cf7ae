#pragma once

#include <optional>
#include <string>

namespace Vantor::test {

// The process's environment, names and values in UTF-8. On Windows the C
// runtime's copy is changed together with the system's, so that programs
// started through either get the change.
std::optional<std::string> environmentVariable(const std::string& name);
void setEnvironmentVariable(const std::string& name, const std::string& value);
void unsetEnvironmentVariable(const std::string& name);

} // namespace Vantor::test
