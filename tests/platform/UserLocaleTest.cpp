// The user's locale as a started program finds it, the environment it
// starts with arranged the way the system takes the locale from it: POSIX
// reads LC_ALL, LC_MESSAGES and LANG; a program under wine gets its Windows
// locale from the same variables.
#include "platform/PathEncoding.h"
#include "support/PlatformProbeClient.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

namespace {

struct LocaleCase {
    const char* name;
    const char* variable; // as the system spells it
    const char* expected;
};

std::ostream& operator<<(std::ostream& out, const LocaleCase& c)
{
    return out << c.name;
}

const LocaleCase LOCALE_CASES[] = {
    {"Brazilian", "pt_BR.UTF-8", "pt_BR"},
    {"French", "fr_FR.UTF-8", "fr_FR"},
    {"Japanese", "ja_JP.UTF-8", "ja_JP"},
};

class UserLocaleTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    UserLocaleTest() { Vantor::platform::initialisePathEncoding(); }

    Vantor::test::TestSandbox sandbox;
    Vantor::test::ScopedEnvironment environment;
};

TEST_P(UserLocaleTest, IsTheLanguageAndTheRegion)
{
    environment.set("LC_ALL", GetParam().variable).set("LC_MESSAGES", GetParam().variable).set("LANG", GetParam().variable);
    const auto out = sandbox / "locale";
    ASSERT_EQ(Vantor::test::runPlatformProbe({"locale", Vantor::test::utf8Path(out)}), 0);
    EXPECT_EQ(Vantor::test::readFile(out), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(UserLocale, UserLocaleTest, ::testing::ValuesIn(LOCALE_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
