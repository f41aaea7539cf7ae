#include "platform/PathEncoding.h"

#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdlib>
#include <locale>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace Vantor::platform {

namespace {

void imbueUtf8()
{
    boost::filesystem::path::imbue(
        std::locale(std::locale::classic(), new boost::filesystem::detail::utf8_codecvt_facet));
}

} // namespace

void initialisePathEncoding()
{
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            imbueUtf8();
        } catch (const std::runtime_error&) {
            // Boost first builds its default locale from the environment, and
            // a LANG naming a locale this machine does not have makes that
            // throw. The default is replaced at once, so build it from "C"
            // and give the environment back (the player's language is read
            // from it later).
            const char* current = std::getenv("LC_ALL");
            const std::optional<std::string> saved = current ? std::optional<std::string>(current) : std::nullopt;
            ::setenv("LC_ALL", "C", 1);
            imbueUtf8();
            if (saved)
                ::setenv("LC_ALL", saved->c_str(), 1);
            else
                ::unsetenv("LC_ALL");
        }
    });
}

} // namespace Vantor::platform
