/*
 * Sets SO_EXCLUSIVEADDRUSE on an open acceptor through a small option type that asio reads by
 * calling level, name, data and size; it has to happen before bind to have an effect.
 */
#include "platform/ListeningSocket.h"

#include <winsock2.h>

#include <cstddef>

namespace Vantor::platform {

namespace {

// SO_EXCLUSIVEADDRUSE, in the shape asio's set_option() takes.
class ExclusiveAddressUse {
public:
    template <class Protocol> int level(const Protocol&) const { return SOL_SOCKET; }
    template <class Protocol> int name(const Protocol&) const { return static_cast<int>(SO_EXCLUSIVEADDRUSE); }
    template <class Protocol> const void* data(const Protocol&) const { return &value_; }
    template <class Protocol> std::size_t size(const Protocol&) const { return sizeof(value_); }

private:
    // Nonzero switches the option on; setsockopt reads it through data() and size().
    int value_ = 1;
};

} // namespace

void claimPortExclusively(boost::asio::ip::tcp::acceptor& acceptor)
{
    acceptor.set_option(ExclusiveAddressUse());
}

} // namespace Vantor::platform
