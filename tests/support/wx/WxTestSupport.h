#pragma once

#include <boost/filesystem/path.hpp>

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/image.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

namespace Vantor::test {

// Helpers for tests that show real windows on the private X server that
// WxTestMain starts (or that the test started itself).

// Lets the toolkit handle what is pending (paints, timers, posted events),
// a few rounds, since one round's handlers often post more.
void pumpEvents();
// Pumps until predicate holds or the time is up; gives the last answer.
bool pumpUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The screen's pixels in a rectangle, taken from the X server with the
// vantor-screenshot tool (any thread; on the toolkit's thread, pending paints
// are handled first); the picture is also kept at savedAs when that is
// given, as the test's artifact. An empty image when the capture failed.
wxImage captureScreen(const wxRect& area, const boost::filesystem::path& savedAs = {});

// The colour of one pixel, and whether two colours are within tolerance of
// each other on every channel (antialiasing and the X server's depth).
wxColour pixelAt(const wxImage& image, int x, int y);
bool near(const wxColour& a, const wxColour& b, int tolerance = 12);

// Runs f on the toolkit's thread (the handler's) and waits for its result;
// for tests that run the toolkit on a thread of their own. Throws when the
// toolkit's thread does not answer within 20 s.
template <class F>
auto onToolkitThread(wxEvtHandler& handler, F f) -> decltype(f())
{
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    handler.CallAfter([&task] { task(); });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        throw std::runtime_error("the toolkit's thread did not answer");
    return result.get();
}

// Where test artifacts (screenshots) go: VANTOR_TEST_ARTIFACTS when set,
// otherwise "artifacts" in the working directory; created on demand.
boost::filesystem::path artifactsDirectory();

} // namespace Vantor::test
