/*
 * Draws small icons in two layers, a shaded tile and a symbol on top of it. star, shield and
 * crystal only add a path, which the calling function then colours and fills, while tile and sword
 * paint by themselves. The shield's chevron is a hole only under the even-odd fill rule, so both
 * callers set that rule before the fill and put the winding rule back afterwards.
 */
#include "EmblemArt.h"

#include "Palette.h"

#include <cmath>

namespace Vantor::skin {

namespace {

// A rounded tile with a gradient, a darker rim and a sheen on top.
void tile(Canvas& canvas, double inset, double radius, const Rgba& top, const Rgba& bottom)
{
    cairo_t* cr = canvas.cr();
    // The inset is taken off both sides: a canvas 32 wide with an inset of 1.5 gives a tile 29
    // wide.
    const double w = canvas.width() - 2 * inset, h = canvas.height() - 2 * inset;
    canvas.roundedRect(inset, inset, w, h, radius);
    canvas.setVerticalGradient(inset, inset + h, top, bottom);
    // Keeps the path so that the rim can follow the same outline. The stroke lies half inside and
    // half outside it: with an inset of 1.5 it covers 1 to 2, one full pixel.
    cairo_fill_preserve(cr);
    canvas.setColour(rgb(0x000000, 0.45));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_save(cr);
    // The sheen is clipped one pixel further in, so that it does not lighten the rim. The radius
    // shrinks by the same pixel to keep the corners parallel.
    canvas.roundedRect(inset + 1, inset + 1, w - 2, h - 2, radius - 1);
    cairo_clip(cr);
    cairo_rectangle(cr, inset, inset, w, h / 2);
    canvas.setVerticalGradient(inset, inset + h / 2, rgb(0xffffff, 0.35), rgb(0xffffff, 0.05));
    cairo_fill(cr);
    cairo_restore(cr);
}

// Ten points, 36 degrees apart, alternate between outer and inner radius. The first lies at -90
// degrees, straight up, because y grows downwards.
void star(cairo_t* cr, double cx, double cy, double outer, double inner)
{
    cairo_new_sub_path(cr);
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        cairo_line_to(cr, cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    cairo_close_path(cr);
}

// A heater shield with a chevron cut out of it: the game's crest.
void shield(cairo_t* cr, double cx, double top, double width, double height)
{
    const double half = width / 2;
    cairo_new_sub_path(cr);
    cairo_move_to(cr, cx - half, top);
    cairo_line_to(cr, cx + half, top);
    cairo_line_to(cr, cx + half, top + height * 0.45);
    cairo_curve_to(cr, cx + half, top + height * 0.75, cx + half * 0.4, top + height * 0.9, cx, top + height);
    cairo_curve_to(cr, cx - half * 0.4, top + height * 0.9, cx - half, top + height * 0.75, cx - half,
                   top + height * 0.45);
    cairo_close_path(cr);
    // The chevron, as a hole (even-odd fill).
    const double tip = top + height * 0.28, arm = height * 0.18;
    // This second outline runs the same way round as the first, so the winding rule would fill it
    // in and the chevron would vanish.
    cairo_move_to(cr, cx - half * 0.7, tip + half * 0.7);
    cairo_line_to(cr, cx, tip);
    cairo_line_to(cr, cx + half * 0.7, tip + half * 0.7);
    cairo_line_to(cr, cx + half * 0.7, tip + half * 0.7 + arm);
    cairo_line_to(cr, cx, tip + arm);
    cairo_line_to(cr, cx - half * 0.7, tip + half * 0.7 + arm);
    cairo_close_path(cr);
}

void crystal(cairo_t* cr, double cx, double cy, double size)
{
    cairo_new_sub_path(cr);
    cairo_move_to(cr, cx, cy - size);
    cairo_line_to(cr, cx + size * 0.6, cy - size * 0.2);
    cairo_line_to(cr, cx, cy + size);
    cairo_line_to(cr, cx - size * 0.6, cy - size * 0.2);
    cairo_close_path(cr);
}

// A sword pointing up from the tile's centre, turned by angle; drawn over
// a dark outline so that two crossed swords stay apart.
void sword(Canvas& canvas, double angle, const Rgba& colour, const Rgba& outline)
{
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    // Moving the origin before turning makes the sword rotate about the canvas's centre. A
    // positive angle turns it clockwise, and the numbers below are relative to that centre.
    cairo_translate(cr, canvas.width() / 2.0, canvas.height() / 2.0);
    cairo_rotate(cr, angle);
    // Blade with a point, then the guard, the grip and the pommel.
    cairo_move_to(cr, -1.5, 4);
    cairo_line_to(cr, -1.5, -8);
    cairo_line_to(cr, 0, -10.5);
    cairo_line_to(cr, 1.5, -8);
    cairo_line_to(cr, 1.5, 4);
    cairo_close_path(cr);
    cairo_rectangle(cr, -4.5, 4, 9, 2);
    cairo_rectangle(cr, -1, 6, 2, 3.5);
    // The pommel begins at 8.4 and overlaps the grip, which ends at 9.5. Both outlines run the
    // same way round, so the winding rule fills the overlap instead of leaving a gap.
    canvas.circle(0, 10, 1.6);
    canvas.setColour(outline);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Stroked before the fill, which then covers the inner half of the line and the seams between
    // the parts. About 0.8 pixels of outline remain around the sword.
    cairo_stroke_preserve(cr);
    canvas.setColour(colour);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace

void drawNewsIcon(Canvas& canvas, NewsEmblem emblem)
{
    cairo_t* cr = canvas.cr();
    const double cx = canvas.width() / 2.0, cy = canvas.height() / 2.0;
    const Rgba ink = rgb(0xffffff, 0.95);
    // The first three cases leave a path for the shared fill below. The swords are already
    // painted, so that case returns.
    switch (emblem) {
    case NewsEmblem::Star:
        tile(canvas, 1.5, 6, rgb(0xffb347), rgb(0xd9620f));
        // Five-pointed stars reach less far down than up: with radius 8.5 the lower points are
        // only 6.9 below the centre. Half a pixel of shift evens this out a little.
        star(cr, cx, cy + 0.5, 8.5, 3.6);
        break;
    case NewsEmblem::Shield:
        tile(canvas, 1.5, 6, rgb(0x5cc8ff), rgb(0x1670b8));
        shield(cr, cx, cy - 8, 14, 17);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        break;
    case NewsEmblem::Crystal:
        tile(canvas, 1.5, 6, rgb(0xc08cff), rgb(0x6435c0));
        crystal(cr, cx, cy, 9);
        break;
    case NewsEmblem::Swords:
        tile(canvas, 1.5, 6, rgb(0xff7a6b), rgb(0xb52424));
        sword(canvas, M_PI / 4, ink, rgb(0x7a1414, 0.9));
        // The second sword's outline cuts across the first, so this one appears to lie on top.
        sword(canvas, -M_PI / 4, ink, rgb(0x7a1414, 0.9));
        return;
    }
    canvas.setColour(ink);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (emblem == NewsEmblem::Crystal) {
        // Facet lines on the crystal.
        cairo_move_to(cr, cx - 5.4, cy - 1.8);
        // The facets meet below the centre. The end points of these lines repeat the corners of a
        // crystal of size 9 and must change with that size.
        cairo_line_to(cr, cx, cy + 1.5);
        cairo_line_to(cr, cx + 5.4, cy - 1.8);
        cairo_move_to(cr, cx, cy - 9);
        cairo_line_to(cr, cx, cy + 9);
        canvas.setColour(rgb(0x6435c0, 0.7));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
}

void drawGameIcon(Canvas& canvas, bool alternate)
{
    cairo_t* cr = canvas.cr();
    const double cx = canvas.width() / 2.0;
    if (alternate)
        tile(canvas, 1, 7, rgb(0xffd27a), palette::kAccentDark);
    else
        tile(canvas, 1, 7, rgb(0x39435a), rgb(0x11141b));
    // The crest runs from 6 to 6 + 21 = 27, the same span as the gradient below. Only its
    // horizontal position follows the canvas.
    shield(cr, cx, 6, 18, 21);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    if (alternate)
        canvas.setColour(palette::kWhite);
    else
        canvas.setVerticalGradient(6, 27, palette::kAccentLight, palette::kAccentDark);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

} // namespace Vantor::skin
