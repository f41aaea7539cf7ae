#include "platform/Terminal.h"

#include "support/ChildProcess.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace fs = boost::filesystem;

namespace {

// A program whose output is read through a pipe must get whole lines: the
// in-place redrawing of a terminal would reach the reader as escape codes.
TEST(Terminal, APipeIsNotATerminal)
{
    Vantor::test::TestSandbox sandbox;
    // A copy, so that the probe's log lands in the sandbox.
    const fs::path probe = sandbox / "vantor_probe";
    fs::copy_file(VANTOR_PROBE_PATH, probe);
    Vantor::test::ChildProcess child(probe, {"terminal"}, {});
    EXPECT_EQ(child.readLine(), std::optional<std::string>("not a terminal"));
    EXPECT_EQ(child.wait(std::chrono::seconds(10)), std::optional<int>(0));
}

} // namespace
