// The user's locale as a started program finds it in the environment it
// was started with, as POSIX programs take it. Not among the portable tests:
// a Windows program started under wine takes its locale from the Unix
// environment wine was started with, which a change of the Windows
// environment does not reach.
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

class UserLocaleOfStartedProgramsTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    UserLocaleOfStartedProgramsTest() { Vantor::platform::initialisePathEncoding(); }

    Vantor::test::TestSandbox sandbox;
    Vantor::test::ScopedEnvironment environment;
};

TEST_P(UserLocaleOfStartedProgramsTest, IsTheLanguageAndTheRegion)
{
    environment.set("LC_ALL", GetParam().variable)
        .set("LC_MESSAGES", GetParam().variable)
        .set("LANG", GetParam().variable);
    const auto out = sandbox / "locale";
    ASSERT_EQ(Vantor::test::runPlatformProbe({"locale", Vantor::test::utf8Path(out)}), 0);
    EXPECT_EQ(Vantor::test::readFile(out), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(UserLocale, UserLocaleOfStartedProgramsTest, ::testing::ValuesIn(LOCALE_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
