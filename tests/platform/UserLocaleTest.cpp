/*
 * Checks that a user locale of pt_BR.UTF-8 is reported as pt_BR, without its encoding.
 */
#include "platform/UserLocale.h"

#include "support/platform/ScopedUserLocale.h"

#include <gtest/gtest.h>

namespace {

TEST(UserLocaleTest, IsTheLanguageAndTheRegion)
{
    const Vantor::test::ScopedUserLocale locale("pt_BR.UTF-8");
    EXPECT_EQ(Vantor::platform::userLocaleName(), L"pt_BR");
}

} // namespace
