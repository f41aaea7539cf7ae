#include "platform/UserLocale.h"

#include <windows.h>

#include <algorithm>

namespace Vantor::platform {

std::optional<std::wstring> userLocaleName()
{
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
    if (::GetUserDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH) == 0)
        return std::nullopt;
    // Windows writes "pt-BR"; the rest of the program reads "pt_BR".
    std::wstring name(buffer);
    std::replace(name.begin(), name.end(), L'-', L'_');
    if (name.empty())
        return std::nullopt;
    return name;
}

} // namespace Vantor::platform
