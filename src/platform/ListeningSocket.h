#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace Vantor::platform {

// Prepares an open acceptor, before its bind, so that the bind fails on a
// port another socket holds yet succeeds on one that only lingers after an
// earlier connection of ours. POSIX address reuse gives exactly that;
// Windows' address reuse would let us share a port someone else listens on,
// so there the port is claimed exclusively instead. Throws
// boost::system::system_error.
void claimPortExclusively(boost::asio::ip::tcp::acceptor& acceptor);

} // namespace Vantor::platform
