// Apart from TestSandbox.cpp, which the tests of the platform library alone
// use too.
#include "support/TestSandbox.h"

#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"

namespace Vantor::test {

void resetFoundationSingletons()
{
    Logger::deleteInstance();
    VantorConfiguration::deleteInstance();
}

} // namespace Vantor::test
