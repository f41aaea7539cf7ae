#pragma once

#include <boost/filesystem/path.hpp>

#include <wx/colour.h>
#include <wx/image.h>

#include <chrono>
#include <functional>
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

// Where test artifacts (screenshots) go: VANTOR_TEST_ARTIFACTS when set,
// otherwise "artifacts" in the working directory; created on demand.
boost::filesystem::path artifactsDirectory();

} // namespace Vantor::test
