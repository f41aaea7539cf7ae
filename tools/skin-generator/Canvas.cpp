/*
 * Wraps one cairo image surface and its context, and gives callers shapes, colour sources and text
 * to draw with. The path helpers only extend the current path and the setters only choose the
 * source, so a caller sets both and then fills or strokes through cr(). A source stays in force
 * until the next one replaces it, except in the text methods, which restore the caller's. Each
 * text call builds its own Pango layout, measures it if it must be centred, shows it and releases
 * it.
 */
#include "Canvas.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantor::skin {

namespace {

// A Pango layout on cr whose glyphs do not depend on the desktop: fixed
// antialiasing, no hinting, sizes in pixels.
PangoLayout* createLayout(cairo_t* cr, std::string_view utf8, double pixelSize, FontWeight weight)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    // The context belongs to the layout and is not released here. Pango copies the options, so the
    // local set can be destroyed at once.
    PangoContext* context = pango_layout_get_context(layout);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // The layout must be told that its context changed, or it may go on using what it worked out
    // under the former options.
    pango_layout_context_changed(layout);

    PangoFontDescription* font =
        pango_font_description_from_string(weight == FontWeight::Bold ? "DejaVu Sans Bold" : "DejaVu Sans");
    // An absolute size bypasses the screen's dots per inch. Pango counts 1024 units to the pixel,
    // so 11 pixels become 11264.
    pango_font_description_set_absolute_size(font, pixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // The length is passed because a string_view need not end in a zero byte. The caller owns the
    // returned layout and must unref it.
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    return layout;
}

} // namespace

// Alpha is mixed like the colours, and t is not clamped. From 0.2 towards 0.6 with t = 0.25 gives
// 0.3.
Rgba mix(const Rgba& a, const Rgba& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_))
{
    // cairo_create returns a context in an error state, not null, when its surface failed, so this
    // one check covers both calls.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cannot create a picture: ") + cairo_status_to_string(cairo_status(cr_)));
}

Canvas::~Canvas()
{
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void Canvas::roundedRect(double x, double y, double w, double h, double radius)
{
    // Caps the radius at half the shorter side: 30 by 10 with radius 8 gets r = 5, which makes
    // both ends half circles.
    const double r = std::min({radius, w / 2, h / 2});
    // Without a new sub-path, cairo would join the previous point to the first arc. Between the
    // arcs that same joining draws the straight sides, and closing the path adds the last one.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr_, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr_, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr_, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void Canvas::circle(double cx, double cy, double radius)
{
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, cx, cy, radius, 0, 2 * M_PI);
    cairo_close_path(cr_);
}

void Canvas::setColour(const Rgba& colour)
{
    cairo_set_source_rgba(cr_, colour.r, colour.g, colour.b, colour.a);
}

namespace {

// Takes over the caller's reference to pattern: cairo_set_source takes its own, so this one is
// dropped at the end. The pattern's coordinates are fixed to the transformation in force at this
// call.
void setTwoStopGradient(cairo_t* cr, cairo_pattern_t* pattern, const Rgba& from, const Rgba& to)
{
    cairo_pattern_add_color_stop_rgba(pattern, 0, from.r, from.g, from.b, from.a);
    cairo_pattern_add_color_stop_rgba(pattern, 1, to.r, to.g, to.b, to.a);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
}

} // namespace

void Canvas::setVerticalGradient(double y0, double y1, const Rgba& top, const Rgba& bottom)
{
    setTwoStopGradient(cr_, cairo_pattern_create_linear(0, y0, 0, y1), top, bottom);
}

void Canvas::setHorizontalGradient(double x0, double x1, const Rgba& left, const Rgba& right)
{
    setTwoStopGradient(cr_, cairo_pattern_create_linear(x0, 0, x1, 0), left, right);
}

void Canvas::setGlow(double cx, double cy, double radius, const Rgba& colour)
{
    // The rim keeps the centre's red, green and blue and loses only alpha, so the light fades
    // without turning dark.
    Rgba edge = colour;
    edge.a = 0;
    setTwoStopGradient(cr_, cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius), colour, edge);
}

namespace {

PangoRectangle inkOf(PangoLayout* layout)
{
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    return ink;
}

} // namespace

void Canvas::centredText(std::string_view utf8, double cx, double cy, double pixelSize, FontWeight weight,
                         const Rgba& colour, double maxWidth)
{
    PangoLayout* layout = createLayout(cr_, utf8, pixelSize, weight);
    PangoRectangle ink = inkOf(layout);
    double size = pixelSize;
    // Ink 200 wide with a maxWidth of 100 turns 20 pixels into 10. The layout is rebuilt and
    // measured again, since the ink's offset changes with the size too.
    if (ink.width > maxWidth && ink.width > 0) {
        g_object_unref(layout);
        size = pixelSize * maxWidth / ink.width;
        layout = createLayout(cr_, utf8, size, weight);
        ink = inkOf(layout);
    }
    // Centred across on the ink, and up and down on the capitals' height,
    // so that words sit in the middle of a button whatever the font's
    // ascent and whether a letter (J, Q) hangs below the line.
    PangoLayout* capital = createLayout(cr_, "H", size, weight);
    const PangoRectangle capitalInk = inkOf(capital);
    g_object_unref(capital);
    cairo_save(cr_);
    setColour(colour);
    // Pango places the layout's top-left corner here, so the ink's own offset is taken off. With
    // cx = 100, ink.x = 2 and a width of 41 the layout starts at 77.5 and the ink spans 79.5 to
    // 120.5.
    cairo_move_to(cr_, cx - ink.x - ink.width / 2.0, cy - capitalInk.y - capitalInk.height / 2.0);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
    g_object_unref(layout);
}

void Canvas::text(std::string_view utf8, double x, double y, double pixelSize, FontWeight weight, const Rgba& colour)
{
    PangoLayout* layout = createLayout(cr_, utf8, pixelSize, weight);
    cairo_save(cr_);
    setColour(colour);
    // This is the corner of the layout's box, not of the ink, so letters usually begin a little
    // below y.
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
    g_object_unref(layout);
}

bool Canvas::writePng(const std::filesystem::path& path, std::string& error) const
{
    cairo_surface_flush(surface_);
    // cairo takes the name in UTF-8 on Windows (and turns it wide there), the
    // bytes as they are elsewhere: u8string() is both, string() the ANSI
    // form on Windows.
    const std::u8string name = path.u8string();
    const cairo_status_t status =
        cairo_surface_write_to_png(surface_, std::string(name.begin(), name.end()).c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

} // namespace Vantor::skin
