// Saves what an X display shows as a PNG file:
//
//   vantor-screenshot OUT.png [X Y WIDTH HEIGHT]
//
// The display is the one DISPLAY names; without a rectangle, the whole
// screen. The window tests and the demo take their pictures with it, from
// the outside, as a player would see the screen.
#include <cairo-xlib.h>
#include <cairo.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool readNumber(const char* text, int& value)
{
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < 0 || number > 100000)
        return false;
    value = static_cast<int>(number);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: vantor-screenshot OUT.png [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "vantor-screenshot: cannot open the display (DISPLAY=%s)\n",
                     std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int screenWidth = DisplayWidth(display, screen);
    const int screenHeight = DisplayHeight(display, screen);
    int x = 0, y = 0, width = screenWidth, height = screenHeight;
    if (argc == 6 && !(readNumber(argv[2], x) && readNumber(argv[3], y) && readNumber(argv[4], width)
                       && readNumber(argv[5], height) && width > 0 && height > 0)) {
        std::fprintf(stderr, "vantor-screenshot: the rectangle must be four non-negative numbers\n");
        XCloseDisplay(display);
        return 2;
    }
    // Reading the root window includes the windows on it: what the screen shows.
    cairo_surface_t* screenSurface = cairo_xlib_surface_create(display, RootWindow(display, screen),
                                                               DefaultVisual(display, screen), screenWidth, screenHeight);
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* context = cairo_create(picture);
    cairo_set_source_surface(context, screenSurface, -x, -y);
    cairo_paint(context);
    cairo_destroy(context);
    const cairo_status_t written = cairo_surface_write_to_png(picture, argv[1]);
    cairo_surface_destroy(picture);
    cairo_surface_destroy(screenSurface);
    XCloseDisplay(display);
    if (written != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "vantor-screenshot: cannot write %s: %s\n", argv[1], cairo_status_to_string(written));
        return 1;
    }
    return 0;
}
