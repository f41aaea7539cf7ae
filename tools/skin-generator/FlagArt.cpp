/*
 * Finds a painter by country code and lets it draw a flag on a field of fixed size in the middle
 * of the canvas. drawFlag clips to the rounded field and moves the origin to its corner before it
 * calls the painter, so painters work from (0, 0) and may overshoot the edges. It then lays the
 * light and the hover tint over the result, drops clip and translation, and strokes the frame.
 * Painters may leave source and line width changed, since the surrounding save and restore undoes
 * that.
 */
#include "FlagArt.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

namespace Vantor::skin {

namespace {

// Flags are drawn in a field of kW x kH pixels whose origin is the field's
// top-left corner (the frame is drawn around it afterwards).
constexpr double kW = 24;
// Being doubles, the sizes divide without truncation: kH / 3 is 5.33, not 5.
constexpr double kH = 16;

void band(cairo_t* cr, double x, double y, double w, double h, unsigned colour)
{
    cairo_rectangle(cr, x, y, w, h);
    const Rgba c = rgb(colour);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_fill(cr);
}

void verticalTricolour(cairo_t* cr, unsigned left, unsigned middle, unsigned right)
{
    band(cr, 0, 0, kW / 3, kH, left);
    band(cr, kW / 3, 0, kW / 3, kH, middle);
    band(cr, 2 * kW / 3, 0, kW / 3, kH, right);
}

void horizontalTricolour(cairo_t* cr, unsigned top, unsigned middle, unsigned bottom)
{
    // The edges at 5.33 and 10.67 fall inside a pixel row, so antialiasing blends the colours
    // there. The vertical version has edges at 8 and 16 and stays sharp.
    band(cr, 0, 0, kW, kH / 3, top);
    band(cr, 0, kH / 3, kW, kH / 3, middle);
    band(cr, 0, 2 * kH / 3, kW, kH / 3, bottom);
}

void disc(cairo_t* cr, double cx, double cy, double radius, unsigned colour)
{
    // Starts afresh so that no line runs from an earlier point to the arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    const Rgba c = rgb(colour);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_fill(cr);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1, double width, unsigned colour)
{
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_set_line_width(cr, width);
    const Rgba c = rgb(colour);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_stroke(cr);
}

void unitedKingdom(cairo_t* cr)
{
    constexpr unsigned kBlue = 0x012169, kRed = 0xc8102e, kWhite = 0xffffff;
    band(cr, 0, 0, kW, kH, kBlue);
    // The order makes the pattern: white diagonals, narrower red ones on top, then the upright
    // cross, which hides where they meet.
    line(cr, 0, 0, kW, kH, 3.4, kWhite);
    line(cr, 0, kH, kW, 0, 3.4, kWhite);
    line(cr, 0, 0, kW, kH, 1.1, kRed);
    line(cr, 0, kH, kW, 0, 1.1, kRed);
    // White covers 5.5 to 10.5 and the red band drawn later covers 6.5 to 9.5, which leaves a
    // white border of one pixel on each side.
    band(cr, 0, kH / 2 - 2.5, kW, 5, kWhite);
    band(cr, kW / 2 - 2.5, 0, 5, kH, kWhite);
    band(cr, 0, kH / 2 - 1.5, kW, 3, kRed);
    band(cr, kW / 2 - 1.5, 0, 3, kH, kRed);
}

void spain(cairo_t* cr)
{
    band(cr, 0, 0, kW, kH, 0xaa151b);
    // Gold takes the middle half, from 4 to 12, and leaves a red strip of 4 above and below.
    band(cr, 0, kH / 4, kW, kH / 2, 0xf1bf00);
    // The emblem, plainly: a small shield of red and gold near the hoist.
    band(cr, 5.5, 5.5, 4, 5, 0xaa151b);
    band(cr, 5.5, 5.5, 4, 1.2, 0xc8a200);
}

void portugal(cairo_t* cr)
{
    const double split = kW * 0.4;
    band(cr, 0, 0, split, kH, 0x046a38);
    band(cr, split, 0, kW - split, kH, 0xda291c);
    // Centred on the seam at 9.6, so the discs overlap both colours. They go from large to small,
    // and the red block's corners, about 2 from the centre, stay inside the white disc of 2.2.
    disc(cr, split, kH / 2, 4, 0xffe000);
    disc(cr, split, kH / 2, 2.2, 0xffffff);
    band(cr, split - 1.3, kH / 2 - 1.5, 2.6, 3, 0xda291c);
}

void brazil(cairo_t* cr)
{
    band(cr, 0, 0, kW, kH, 0x009c3b);
    cairo_move_to(cr, 2.2, kH / 2);
    cairo_line_to(cr, kW / 2, 1.7);
    cairo_line_to(cr, kW - 2.2, kH / 2);
    cairo_line_to(cr, kW / 2, kH - 1.7);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1.0, 0xdf / 255.0, 0.0);
    cairo_fill(cr);
    disc(cr, kW / 2, kH / 2, 3.9, 0x002776);
    // The white band across the globe.
    cairo_save(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, kW / 2, kH / 2, 3.9, 0, 2 * M_PI);
    // The clip to the globe trims the ends of the band, whose arc is far wider than the globe.
    cairo_clip(cr);
    cairo_new_sub_path(cr);
    // The upper half of a circle around (10, 15): its highest point is at y = 7.5, and it falls
    // away gently to the right across the globe.
    cairo_arc(cr, kW / 2 - 2, kH / 2 + 7, 7.5, -M_PI, 0);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 0.9);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void japan(cairo_t* cr)
{
    band(cr, 0, 0, kW, kH, 0xffffff);
    disc(cr, kW / 2, kH / 2, 4.8, 0xbc002d);
}

void unitedStates(cairo_t* cr)
{
    // Each stripe is about 1.23 high. Even stripes are red, so both the first and the thirteenth
    // are.
    const double stripe = kH / 13;
    for (int i = 0; i < 13; ++i)
        band(cr, 0, i * stripe, kW, stripe, i % 2 == 0 ? 0xb22234 : 0xffffff);
    // Seven stripes high, so the canton, about 10.1 by 8.6, ends exactly on a stripe's edge.
    const double cantonW = kW * 0.42, cantonH = stripe * 7;
    band(cr, 0, 0, cantonW, cantonH, 0x3c3b6e);
    // Stars as dots: rows of four and three, alternating.
    for (int row = 0; row < 5; ++row) {
        const int count = row % 2 == 0 ? 4 : 3;
        // The odd rows are shifted by 1.25, half the distance between dots, which puts each dot
        // between two of its neighbours' row. The lowest row ends near 8.03, still inside the
        // canton.
        const double offset = row % 2 == 0 ? 1.4 : 2.65;
        for (int col = 0; col < count; ++col)
            disc(cr, offset + col * 2.5, 1.15 + row * 1.6, 0.48, 0xffffff);
    }
}

using FlagPainter = void (*)(cairo_t*);

// Built once, on the first call. std::less<> lets find compare a string_view directly, without
// making a std::string. Codes must match exactly, including their case.
const std::map<std::string, FlagPainter, std::less<>>& flagPainters()
{
    static const std::map<std::string, FlagPainter, std::less<>> painters = {
        {"UK", unitedKingdom},
        {"FR", [](cairo_t* cr) { verticalTricolour(cr, 0x0055a4, 0xffffff, 0xef4135); }},
        {"DE", [](cairo_t* cr) { horizontalTricolour(cr, 0x000000, 0xdd0000, 0xffce00); }},
        {"ES", spain},
        {"IT", [](cairo_t* cr) { verticalTricolour(cr, 0x009246, 0xffffff, 0xce2b37); }},
        {"PT", portugal},
        {"BR", brazil},
        {"NL", [](cairo_t* cr) { horizontalTricolour(cr, 0xae1c28, 0xffffff, 0x21468b); }},
        {"JP", japan},
        {"US", unitedStates},
        {"RU", [](cairo_t* cr) { horizontalTricolour(cr, 0xffffff, 0x0039a6, 0xd52b1e); }},
    };
    return painters;
}

} // namespace

void drawFlag(Canvas& canvas, std::string_view country, bool hover)
{
    // Looked up before anything is drawn, so an unknown code throws with the canvas untouched.
    const auto painter = flagPainters().find(country);
    if (painter == flagPainters().end())
        throw std::invalid_argument("no flag for the country code " + std::string(country));
    cairo_t* cr = canvas.cr();
    // On a canvas of 32 by 24 the field starts at (4, 4).
    const double x = (canvas.width() - kW) / 2, y = (canvas.height() - kH) / 2;
    cairo_save(cr);
    canvas.roundedRect(x, y, kW, kH, 1.5);
    // Clipping rounds the flag's corners whatever the painter draws. The path is given in canvas
    // coordinates, so it comes before the translation.
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    painter->second(cr);
    // Light from above: a sheen on the upper half, a shade at the bottom.
    cairo_rectangle(cr, 0, 0, kW, kH);
    cairo_pattern_t* sheen = cairo_pattern_create_linear(0, 0, 0, kH);
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.30);
    cairo_pattern_add_color_stop_rgba(sheen, 0.5, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(sheen, 1, 0, 0, 0, 0.18);
    cairo_set_source(cr, sheen);
    // The context holds its own reference to the gradient, so this one can go before the fill.
    cairo_pattern_destroy(sheen);
    cairo_fill(cr);
    if (hover) {
        cairo_rectangle(cr, 0, 0, kW, kH);
        // Moves each channel 18% of the way to white: 0 becomes 0.18 and 1 stays 1.
        cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    // The path lies half a pixel outside the field, so the one-pixel stroke surrounds the flag
    // without covering it. The canvas therefore needs at least 26 by 18 pixels to show the whole
    // frame.
    canvas.roundedRect(x - 0.5, y - 0.5, kW + 1, kH + 1, 2);
    canvas.setColour(hover ? rgb(0xffffff, 0.95) : rgb(0x000000, 0.6));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

} // namespace Vantor::skin
