#include "support/wx/WxTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace fs = boost::filesystem;

namespace Vantor::test {

void pumpEvents()
{
    for (int round = 0; round < 5; ++round) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxTheApp->ProcessIdle();
    }
}

bool pumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= end)
            return predicate();
        pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

boost::filesystem::path artifactsDirectory()
{
    const char* configured = std::getenv("VANTOR_TEST_ARTIFACTS");
    fs::path directory = configured != nullptr && *configured != '\0' ? fs::path(configured) : fs::path("artifacts");
    fs::create_directories(directory);
    return fs::absolute(directory);
}

wxImage captureScreen(const wxRect& area, const boost::filesystem::path& savedAs)
{
    // The X server draws every window into the root window's pixels (there
    // is no compositor), so what the screen shows is what a player sees.
    // Pending paints are let through first, on the toolkit's own thread
    // only: a test that runs the toolkit on another thread settles it there.
    if (wxThread::IsMain()) {
        pumpEvents();
        wxYield();
    }
    const fs::path target = savedAs.empty() ? fs::temp_directory_path() / fs::unique_path("capture-%%%%%%%%.png")
                                            : savedAs;
    std::ostringstream command;
    command << "'" << VANTOR_SCREENSHOT_PATH << "' '" << target.string() << "' " << area.x << ' ' << area.y << ' '
            << area.width << ' ' << area.height;
    wxImage image;
    if (wxExecute(command.str(), wxEXEC_SYNC) == 0)
        image.LoadFile(target.string(), wxBITMAP_TYPE_PNG);
    if (savedAs.empty())
        fs::remove(target);
    return image;
}

wxColour pixelAt(const wxImage& image, int x, int y)
{
    if (!image.IsOk() || x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight())
        return wxColour();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

bool near(const wxColour& a, const wxColour& b, int tolerance)
{
    return a.IsOk() && b.IsOk() && std::abs(a.Red() - b.Red()) <= tolerance
           && std::abs(a.Green() - b.Green()) <= tolerance && std::abs(a.Blue() - b.Blue()) <= tolerance;
}

} // namespace Vantor::test
