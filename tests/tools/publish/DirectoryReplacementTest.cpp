// The published tree takes the output's place whole, with the system's
// atomic exchange or, where there is none (Windows), by moving the old tree
// aside first: either way the output ends as the new tree and nothing else
// is left beside it.
#include "DirectoryReplacement.h"

#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using Vantor::publish::NameExchange;
using Vantor::publish::replaceDirectory;
using Vantor::test::TestSandbox;
using Vantor::test::treeSnapshot;

namespace {

// A system without an atomic exchange.
bool noExchange(const fs::path&, const fs::path&, boost::system::error_code& error)
{
    error = boost::system::errc::make_error_code(boost::system::errc::not_supported);
    return false;
}

struct Case {
    const char* name;
    bool outExists;
    // A tree moved aside by an earlier run that stopped half-way.
    bool staleAside;
    bool withExchange;
};

TEST(DirectoryReplacement, TheOutputEndsAsTheFreshTreeAndNothingIsLeftBeside)
{
    const Case cases[] = {
        {"first publication", false, false, true},
        {"first publication, no exchange", false, false, false},
        {"replacement", true, false, true},
        {"replacement, no exchange", true, false, false},
        {"replacement, no exchange, stale tree aside", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSandbox sandbox;
        const fs::path fresh = sandbox / ".out.publish-new";
        const fs::path out = sandbox / "out";
        sandbox.writeFile(".out.publish-new/files/new.txt", "new");
        sandbox.writeFile(".out.publish-new/index.txt", "fresh index");
        if (c.outExists) {
            sandbox.writeFile("out/files/old.txt", "old");
            sandbox.writeFile("out/index.txt", "old index");
        }
        if (c.staleAside)
            sandbox.writeFile("out.publish-old/files/stale.txt", "stale");
        const std::map<std::string, std::string> expected = treeSnapshot(fresh);

        if (c.withExchange)
            replaceDirectory(fresh, out);
        else
            replaceDirectory(fresh, out, NameExchange(noExchange));

        EXPECT_EQ(treeSnapshot(out), expected);
        std::vector<std::string> besideOut;
        for (const fs::directory_entry& entry : fs::directory_iterator(sandbox.path()))
            besideOut.push_back(entry.path().filename().string());
        EXPECT_EQ(besideOut, std::vector<std::string>{"out"});
    }
}

} // namespace
