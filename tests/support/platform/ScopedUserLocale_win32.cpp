/*
 * Does nothing: the name is ignored and no variable is set.
 */
#include "support/platform/ScopedUserLocale.h"

namespace Vantor::test {

ScopedUserLocale::ScopedUserLocale(const std::string&) {}

} // namespace Vantor::test
