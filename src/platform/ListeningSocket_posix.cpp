/*
 * Sets SO_REUSEADDR on an acceptor that is open but not yet bound.
 */
#include "platform/ListeningSocket.h"

namespace Vantor::platform {

void claimPortExclusively(boost::asio::ip::tcp::acceptor& acceptor)
{
    acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
}

} // namespace Vantor::platform
