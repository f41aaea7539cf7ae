/*
 * Checks which addresses may go to the web browser and how they get there. A table covers the
 * decision alone, without starting anything. The other tests put a script named xdg-open first in
 * PATH and read back the arguments it recorded, so no real browser opens.
 */
#include "platform/WebBrowser.h"

#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace fs = boost::filesystem;
using namespace Vantor;

namespace {

struct AddressCase {
    const char* address;
    bool openable;
};

class WebBrowserAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(WebBrowserAddressTest, OnlyWebAddressesAreHandedOn)
{
    EXPECT_EQ(platform::isOpenableWebAddress(GetParam().address), GetParam().openable) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(Addresses, WebBrowserAddressTest,
                         ::testing::Values(AddressCase{"http://127.0.0.1/news/1", true},
                                           AddressCase{"HTTPS://example.invalid/a?b=c&d", true},
                                           AddressCase{"https://host/\xc3\xa9t\xc3\xa9", true},
                                           AddressCase{"", false}, AddressCase{"http://", false},
                                           AddressCase{"http:///etc/passwd", false},
                                           AddressCase{"file:///etc/passwd", false},
                                           AddressCase{"javascript:alert(1)", false},
                                           AddressCase{"/usr/bin/xterm", false},
                                           AddressCase{"--help", false},
                                           AddressCase{"http://host/a b", false},
                                           AddressCase{"http://host/a\nb", false},
                                           AddressCase{"http://host/\x7f", false}));

// A stand-in xdg-open first in PATH records what it was given.
class WebBrowserOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script writes each argument followed by a bar into a file named after itself. An
        // address split in two would show as "a|b|" and not as "a b|".
        const fs::path opener = sandbox.writeFile("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args\"\n");
        // Without the right to execute it, the script could not be started as a program.
        fs::permissions(opener, fs::owner_all);
        environment.set("PATH", (sandbox / "bin").string() + ":/usr/bin:/bin");
    }

    std::string recorded()
    {
        const fs::path args = sandbox / "bin/xdg-open.args";
        // The shell creates the file before printf fills it, so existence alone is not enough and
        // the size is checked too.
        test::waitFor([&] { return fs::exists(args) && fs::file_size(args) > 0; }, std::chrono::seconds(10));
        return fs::exists(args) ? test::readFile(args) : std::string();
    }

    test::TestSandbox sandbox;
    test::ScopedEnvironment environment;
};

TEST_F(WebBrowserOpenTest, TheAddressReachesTheOpenerAsOneArgument)
{
    // A shell would end the command at the semicolon, expand ${IFS} and run $(id). The address
    // must arrive with all of these untouched.
    ASSERT_TRUE(platform::openInWebBrowser("http://127.0.0.1/a;touch${IFS}x&b=$(id)"));
    EXPECT_EQ(recorded(), "http://127.0.0.1/a;touch${IFS}x&b=$(id)|");
}

TEST_F(WebBrowserOpenTest, ARefusedAddressStartsNothing)
{
    EXPECT_FALSE(platform::openInWebBrowser("file:///etc/passwd"));
    EXPECT_FALSE(fs::exists(sandbox / "bin/xdg-open.args"));
}

} // namespace
