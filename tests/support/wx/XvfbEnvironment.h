#pragma once

#include "support/wx/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace Vantor::test {

// One private X server for a whole test program whose tests run the toolkit
// on a thread of their own (so WxTestMain, which starts the toolkit on the
// main thread, is not theirs). Register it once:
//   const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new test::XvfbEnvironment);
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        display_ = std::make_unique<XvfbDisplay>();
        setenv("GDK_BACKEND", "x11", 1);
        // GTK's accessibility bridge wants a session bus that tests have not.
        setenv("NO_AT_BRIDGE", "1", 1);
    }
    void TearDown() override { display_.reset(); }

private:
    std::unique_ptr<XvfbDisplay> display_;
};

} // namespace Vantor::test
