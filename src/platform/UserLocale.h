#pragma once

#include <optional>
#include <string>

namespace Vantor::platform {

// The user's locale as a canonical name: a language code, optionally
// followed by "_" and more parts, such as "fr_FR" or "pt_BR". Nothing when
// the system names no locale or only the neutral C locale.
std::optional<std::wstring> userLocaleName();

} // namespace Vantor::platform
