/*
 * Swaps two names with one renameat2 call and passes its errno on.
 */
#include "platform/NameExchange.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace Vantor::platform {

bool exchangeNames(const boost::filesystem::path& first, const boost::filesystem::path& second,
                   boost::system::error_code& error)
{
    error.clear();
    // RENAME_EXCHANGE fails unless both names exist; AT_FDCWD resolves relative paths against the
    // current directory.
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    error.assign(errno, boost::system::system_category());
    return false;
}

} // namespace Vantor::platform
