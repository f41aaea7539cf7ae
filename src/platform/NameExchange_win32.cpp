#include "platform/NameExchange.h"

namespace Vantor::platform {

// MoveFileEx replaces or refuses; nothing swaps two names at once.
bool exchangeNames(const boost::filesystem::path&, const boost::filesystem::path&, boost::system::error_code& error)
{
    error = boost::system::errc::make_error_code(boost::system::errc::not_supported);
    return false;
}

} // namespace Vantor::platform
