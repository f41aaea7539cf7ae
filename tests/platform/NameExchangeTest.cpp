/*
 * Checks that two directory entries can swap names in one step, and that a failed swap leaves both
 * sides as they were. Contents are compared through snapshots taken before and after, whose names
 * are relative to the directory given, so the snapshot of one directory can be matched against the
 * other.
 */
#include "platform/NameExchange.h"

#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace fs = boost::filesystem;
using Vantor::platform::exchangeNames;
using Vantor::test::TestSandbox;
using Vantor::test::treeSnapshot;

namespace {

TEST(NameExchange, TwoDirectoriesTradeTheirContentsWhole)
{
    TestSandbox sandbox;
    sandbox.writeFile("first/a.txt", "a");
    sandbox.writeFile("first/inner/b.txt", "b");
    sandbox.writeFile("second/c.txt", "c");
    const std::map<std::string, std::string> first = treeSnapshot(sandbox / "first");
    const std::map<std::string, std::string> second = treeSnapshot(sandbox / "second");

    boost::system::error_code error;
    // The exchange may be unavailable on this system. That is accepted as a skip, but only if the
    // refusal also sets an error.
    if (!exchangeNames(sandbox / "first", sandbox / "second", error)) {
        ASSERT_TRUE(error);
        GTEST_SKIP() << "no atomic exchange here: " << error.message();
    }
    EXPECT_FALSE(error);
    EXPECT_EQ(treeSnapshot(sandbox / "first"), second);
    EXPECT_EQ(treeSnapshot(sandbox / "second"), first);
}

TEST(NameExchange, AMissingEntryIsAnErrorAndChangesNothing)
{
    TestSandbox sandbox;
    sandbox.writeFile("present/a.txt", "a");
    const std::map<std::string, std::string> before = treeSnapshot(sandbox.path());
    // The missing entry is tried on either side, because a swap that fails on the second name must
    // not have moved the first.
    for (const bool missingFirst : {true, false}) {
        SCOPED_TRACE(missingFirst ? "missing first" : "missing second");
        boost::system::error_code error;
        const fs::path present = sandbox / "present";
        const fs::path missing = sandbox / "missing";
        EXPECT_FALSE(missingFirst ? exchangeNames(missing, present, error) : exchangeNames(present, missing, error));
        EXPECT_TRUE(error);
        EXPECT_EQ(treeSnapshot(sandbox.path()), before);
    }
}

} // namespace
