#pragma once

#include "core/Version.h"

#include <string>

namespace Vantor {

// Where the update files lie on the server, built from the properties. The
// base address ends with a slash, so these addresses hold a double slash
// before the file name; servers accept it and it is kept as it is.
class UpdateServerLayout {
public:
    // UPDATE_URL "/" GAME_INTERNAL_NAME "_" version ".xml" (or "_fantomas.xml").
    static std::wstring definitionsUrl(const Version& version, bool fantomas);
    // The expanded UPDATE_LISTOFDEPRECATED_URL.
    static std::wstring deprecatedVersionsUrl();
    // The expanded UPDATE_RESETFILTER_URL.
    static std::wstring resetFiltersUrl();
};

} // namespace Vantor
