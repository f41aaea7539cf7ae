#pragma once

#include <cairo.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace Vantor::skin {

// A colour with straight (not premultiplied) alpha, channels 0..1.
struct Rgba {
    double r;
    double g;
    double b;
    double a = 1.0;
};

// From 0xRRGGBB, as designers write colours.
constexpr Rgba rgb(unsigned hex, double alpha = 1.0)
{
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha};
}

// Mixes a towards b by t (0 keeps a, 1 gives b); how the hover and pressed
// states are derived from one base colour.
Rgba mix(const Rgba& a, const Rgba& b, double t);

enum class FontWeight { Regular, Bold };

// One transparent ARGB32 picture with the drawing helpers the skin needs.
// Text goes through Pango with fixed font options (grey antialiasing, no
// hinting), so the pixels do not follow the desktop's font settings and
// every run gives the same bytes.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Path helpers: they add to the current path, they do not paint.
    void roundedRect(double x, double y, double w, double h, double radius);
    void circle(double cx, double cy, double radius);

    void setColour(const Rgba& colour);
    // Sets a top-to-bottom (or left-to-right) gradient as the source.
    void setVerticalGradient(double y0, double y1, const Rgba& top, const Rgba& bottom);
    void setHorizontalGradient(double x0, double x1, const Rgba& left, const Rgba& right);
    // A soft round light: colour at the centre fading to nothing at radius.
    void setGlow(double cx, double cy, double radius, const Rgba& colour);

    // Writes utf8 centred on (cx, cy) in DejaVu Sans at pixelSize, made
    // smaller when needed so that it fits within maxWidth.
    void centredText(std::string_view utf8, double cx, double cy, double pixelSize, FontWeight weight,
                     const Rgba& colour, double maxWidth);
    // Writes utf8 with its top-left corner at (x, y).
    void text(std::string_view utf8, double x, double y, double pixelSize, FontWeight weight, const Rgba& colour);

    // PNG with alpha; false with the reason in error when it cannot be
    // written.
    bool writePng(const std::filesystem::path& path, std::string& error) const;

private:
    int width_;
    int height_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

} // namespace Vantor::skin
