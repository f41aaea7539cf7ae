#include "platform/PathEncoding.h"

#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>
#include <boost/filesystem/path.hpp>

#include <locale>
#include <mutex>

namespace Vantor::platform {

void initialisePathEncoding()
{
    static std::once_flag once;
    std::call_once(once, [] {
        boost::filesystem::path::imbue(
            std::locale(std::locale::classic(), new boost::filesystem::detail::utf8_codecvt_facet));
    });
}

} // namespace Vantor::platform
