/*
 * Drives the guard with a clock the test sets by hand, so the five-second limit is checked to the
 * millisecond without waiting.
 */
#include "ui/wx/PlayGuard.h"

#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <gmock/gmock.h>

namespace pt = boost::posix_time;
using namespace Vantor;

namespace {

TEST(PlayGuardTest, ClicksWithinFiveSecondsOfTheLastLaunchAreIgnored)
{
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    const pt::ptime start(boost::gregorian::date(2026, 12, 14), pt::hours(10));
    pt::ptime now = start;
    // The clock reads now by reference; each assignment below moves the guard's time.
    PlayGuard guard([&] { return now; });
    EXPECT_TRUE(guard.acceptClick());
    now = start + pt::seconds(2);
    EXPECT_FALSE(guard.acceptClick());
    now = start + pt::milliseconds(4999);
    EXPECT_FALSE(guard.acceptClick());
    // Exactly five seconds is enough, and the two refused clicks did not push the limit back: it
    // still counts from 10:00:00.
    now = start + pt::seconds(5);
    EXPECT_TRUE(guard.acceptClick());
    EXPECT_THAT(log.messages("DEBUG"), ::testing::Contains("Clic trop rapide. On ne lance pas le jeu"));
    EXPECT_THAT(log.messages("DEBUG"), ::testing::Contains("Moment du clic 2026-Dec-14 10:00:02 - Prochain lancement "
                                                           "possible a 2026-Dec-14 10:00:05"));
}

} // namespace
