// The main() of test programs whose tests show real windows: a private X
// server for the whole program, the toolkit started on the main thread
// (the tests run there too), then the tests.
#include "support/wx/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

class TestApplication : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<Vantor::test::XvfbDisplay> display;
    // Listing the tests needs no display (CTest lists them at build time).
    if (!::testing::GTEST_FLAG(list_tests)) {
        try {
            display = std::make_unique<Vantor::test::XvfbDisplay>();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "no X server for the window tests: %s\n", error.what());
            return 1;
        }
        setenv("GDK_BACKEND", "x11", 1);
        // GTK's accessibility bridge wants a session bus that tests have not.
        setenv("NO_AT_BRIDGE", "1", 1);
        wxApp::SetInstance(new TestApplication);
        if (!wxEntryStart(argc, argv)) {
            std::fprintf(stderr, "the toolkit did not start on %s\n", display->name().c_str());
            return 1;
        }
        wxTheApp->CallOnInit();
        wxLog::EnableLogging(false);
        wxInitAllImageHandlers();
    }
    const int status = RUN_ALL_TESTS();
    if (display)
        wxEntryCleanup();
    return status;
}
