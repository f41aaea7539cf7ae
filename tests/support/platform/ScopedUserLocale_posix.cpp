/*
 * Sets all three variables, since LC_ALL outranks LC_MESSAGES, which outranks LANG.
 */
#include "support/platform/ScopedUserLocale.h"

namespace Vantor::test {

ScopedUserLocale::ScopedUserLocale(const std::string& name)
{
    environment_.set("LC_ALL", name).set("LC_MESSAGES", name).set("LANG", name);
}

} // namespace Vantor::test
