/*
 * Works through http_proxy in an environment scope the object owns, whose end restores the
 * variables. Enabling clears the proxy variables first, so a setting from outside the test does
 * not linger beside the given server.
 */
#include "support/platform/ScopedUserProxy.h"

#include "support/ScopedEnvironment.h"

namespace Vantor::test {

class ScopedUserProxy::Saved {
public:
    ScopedEnvironment environment;
};

ScopedUserProxy::ScopedUserProxy() : saved_(std::make_unique<Saved>()) {}

ScopedUserProxy::~ScopedUserProxy() = default;

void ScopedUserProxy::enable(const std::string& server)
{
    remove();
    saved_->environment.set("http_proxy", server);
}

void ScopedUserProxy::disable(const std::string&)
{
    remove();
}

void ScopedUserProxy::remove()
{
    saved_->environment.withoutSystemProxy();
}

} // namespace Vantor::test
