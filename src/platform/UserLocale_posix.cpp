#include "platform/UserLocale.h"

#include <cstdlib>
#include <string>

namespace Vantor::platform {

std::optional<std::wstring> userLocaleName()
{
    // The order in which the C library picks the locale of messages.
    const char* value = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* candidate = std::getenv(variable);
        if (candidate != nullptr && *candidate != '\0') {
            value = candidate;
            break;
        }
    }
    if (value == nullptr)
        return std::nullopt;

    // "fr_FR.UTF-8@euro": the codeset and the modifier say nothing about
    // the language.
    std::string name(value);
    const size_t cut = name.find_first_of(".@");
    if (cut != std::string::npos)
        name.erase(cut);
    if (name.empty() || name == "C" || name == "POSIX")
        return std::nullopt;

    std::wstring wide;
    for (const char c : name)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

} // namespace Vantor::platform
