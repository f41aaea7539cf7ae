// The current user's proxy as the system keeps it, arranged for each case
// and put back afterwards.
#include "platform/SystemProxy.h"

#include "support/platform/ScopedUserProxy.h"

#include <gtest/gtest.h>

using namespace Vantor::platform;

namespace {

// DISABLED still stores a server beside the switched-off setting, whereas ABSENT removes the
// setting altogether.
enum class Setting { ENABLED, DISABLED, ABSENT };

// The server serves twice: it is what gets stored, and for enabled cases also what the query must
// give back unchanged.
struct ProxyCase {
    const char* name;
    Setting setting;
    std::string server;
    bool enabled;
};

std::ostream& operator<<(std::ostream& out, const ProxyCase& c)
{
    return out << c.name;
}

const ProxyCase PROXY_CASES[] = {
    {"Enabled", Setting::ENABLED, "127.0.0.1:3128", true},
    {"EnabledWithAnAddress", Setting::ENABLED, "http://proxy.example:8080", true},
    // Stored as the user typed it: UTF-8 here, not the system's code page.
    {"ServerBeyondAscii", Setting::ENABLED, "prox\u00ff.example:8080", true},
    {"Disabled", Setting::DISABLED, "127.0.0.1:3128", false},
    {"Absent", Setting::ABSENT, "", false},
};

// GoogleTest builds a new fixture for each case, so each one arranges the proxy through an object
// of its own.
class SystemProxyTest : public ::testing::TestWithParam<ProxyCase> {
protected:
    Vantor::test::ScopedUserProxy proxy;
};

TEST_P(SystemProxyTest, FollowsTheUsersSetting)
{
    const ProxyCase& c = GetParam();
    switch (c.setting) {
    case Setting::ENABLED:
        proxy.enable(c.server);
        break;
    case Setting::DISABLED:
        proxy.disable(c.server);
        break;
    case Setting::ABSENT:
        proxy.remove();
        break;
    }
    // Asked only after the setting has been arranged, since the query reports what is stored at
    // that moment.
    const SystemProxyQuery query = querySystemProxy();
    EXPECT_EQ(query.enabled, c.enabled);
    if (c.enabled) {
        EXPECT_EQ(query.failure, SystemProxyQuery::NONE) << query.errorCode;
        EXPECT_EQ(query.server, c.server);
    }
}

INSTANTIATE_TEST_SUITE_P(SystemProxy, SystemProxyTest, ::testing::ValuesIn(PROXY_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
