/*
 * Draws the launcher's buttons in code, one picture per call, for the state it is given. The two
 * round kinds are built from the bottom up on the canvas's cairo context: the metal rim, then the
 * face in the colours chosen for the state, then a word or symbol on top, so the order of the
 * calls decides what stays visible. A pressed button moves its face and content by one pixel while
 * the rim stays put. The bug report button is a small rounded rectangle with its own drawing.
 * Path, colour and line settings live in the shared context, so they carry over from one step to
 * the next.
 */
#include "ButtonArt.h"

#include <cmath>

namespace Vantor::skin {

namespace {

// The two ends of a face's vertical gradient.
struct Disc {
    Rgba top;
    Rgba bottom;
};

// The metal rim around a round button, darker at the bottom.
void bezel(Canvas& canvas, double cx, double cy, double radius, bool dim)
{
    canvas.circle(cx, cy, radius);
    canvas.setVerticalGradient(cy - radius, cy + radius, dim ? rgb(0x3a3e46) : rgb(0x5a647a), rgb(0x0d0f13));
    cairo_fill(canvas.cr());
    // The near-black circle covers all but the outer 1.5 pixels, which leaves the gradient showing
    // as a ring. The face drawn later fills most of the dark area.
    canvas.circle(cx, cy, radius - 1.5);
    canvas.setColour(rgb(0x07080b));
    cairo_fill(canvas.cr());
}

// The face of a round button with its gloss and its lit rim.
void disc(Canvas& canvas, double cx, double cy, double radius, const Disc& colours, bool pressed)
{
    cairo_t* cr = canvas.cr();
    canvas.circle(cx, cy, radius);
    canvas.setVerticalGradient(cy - radius, cy + radius, colours.top, colours.bottom);
    cairo_fill(cr);
    // The clip keeps shadow and gloss inside the face and is undone by the matching restore. The
    // circle is traced again because the fill above used up the path.
    cairo_save(cr);
    canvas.circle(cx, cy, radius);
    cairo_clip(cr);
    if (pressed) {
        // Pushed in: a shadow falls from the top edge, no gloss.
        cairo_rectangle(cr, cx - radius, cy - radius, 2 * radius, radius);
        canvas.setVerticalGradient(cy - radius, cy, rgb(0x000000, 0.35), rgb(0x000000, 0.0));
        cairo_fill(cr);
    } else {
        // A unit circle under this scale becomes the gloss ellipse. For radius 10 it is 16 wide
        // and 10 high, from 9.5 above the centre to 0.5 below it.
        cairo_save(cr);
        cairo_translate(cr, cx, cy - radius * 0.45);
        cairo_scale(cr, radius * 0.8, radius * 0.5);
        canvas.circle(0, 0, 1);
        // The path keeps its shape after the restore, and the gradient below is then measured in
        // normal coordinates rather than scaled ones.
        cairo_restore(cr);
        canvas.setVerticalGradient(cy - radius, cy, rgb(0xffffff, 0.42), rgb(0xffffff, 0.02));
        cairo_fill(cr);
    }
    cairo_restore(cr);
    // Half a pixel inside the edge, so the 1 pixel line ends exactly at the radius. It is drawn
    // after the restore, free of the clip.
    canvas.circle(cx, cy, radius - 0.5);
    canvas.setVerticalGradient(cy - radius, cy + radius, rgb(0xffffff, pressed ? 0.05 : 0.35), rgb(0xffffff, 0.0));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A round button's face for each of its states.
struct DiscColours {
    Disc normal;
    Disc over;
    Disc pressed;
    Disc disabled;
};

// Returns a reference into the given table, so the table must outlive its use. There is no default
// branch, which lets a compiler warn about a state without a case; such a state would get the
// normal face.
const Disc& discFor(const DiscColours& colours, ButtonState state)
{
    switch (state) {
    case ButtonState::Over: return colours.over;
    case ButtonState::Pressed: return colours.pressed;
    case ButtonState::Disabled: return colours.disabled;
    case ButtonState::Default: break;
    }
    return colours.normal;
}

// The rows are matched by position: normal, over, pressed, disabled, each with top before bottom.
// Reordering the fields of DiscColours would swap colours without an error.
constexpr DiscColours kPlayDisc{{palette::kAccentLight, palette::kAccentDark},
                                {rgb(0xffc35c), rgb(0xff7a1a)},
                                {rgb(0xd9771f), rgb(0xa33c0c)},
                                {rgb(0x75787e), rgb(0x44474d)}};

// The pressed row is the only one here that is darker at the top, which makes the face look
// hollow.
constexpr DiscColours kRoundDisc{{palette::kControlTop, palette::kControlBottom},
                                 {rgb(0x56637f), rgb(0x313a4b)},
                                 {rgb(0x1f242e), rgb(0x323a4a)},
                                 {rgb(0x2a2d33), rgb(0x1e2025)}};

// The "play" triangle of the disabled button: says what the button is
// without a word of any language.
void playTriangle(Canvas& canvas, double cx, double cy, double size, const Rgba& colour)
{
    cairo_t* cr = canvas.cr();
    cairo_move_to(cr, cx - size * 0.4, cy - size * 0.5);
    cairo_line_to(cr, cx + size * 0.55, cy);
    cairo_line_to(cr, cx - size * 0.4, cy + size * 0.5);
    cairo_close_path(cr);
    canvas.setColour(colour);
    // The round 3 pixel outline in the same colour softens the corners and adds 1.5 pixels on each
    // side. The path is preserved for the fill that follows.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 3);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
}

} // namespace

void drawPlayButton(Canvas& canvas, ButtonState state, std::string_view word)
{
    cairo_t* cr = canvas.cr();
    const double cx = canvas.width() / 2.0, cy = canvas.height() / 2.0;
    // Everything is measured inwards from the nearest edge. On an 80 by 80 canvas the halo reaches
    // 40, the rim 38, the face 34, and the word may take 56.
    const double outer = std::min(cx, cy);
    const double shift = state == ButtonState::Pressed ? 1 : 0;
    if (state == ButtonState::Over) {
        // A halo just outside the rim; it stays inside the picture.
        canvas.circle(cx, cy, outer);
        // Opaque up to outer - 5 and clear at outer. The rim then covers all but the last 2
        // pixels, where the glow fades from 0.4 to nothing.
        cairo_pattern_t* halo = cairo_pattern_create_radial(cx, cy, outer - 5, cx, cy, outer);
        cairo_pattern_add_color_stop_rgba(halo, 0, 1.0, 0.7, 0.25, 1.0);
        cairo_pattern_add_color_stop_rgba(halo, 1, 1.0, 0.65, 0.2, 0.0);
        cairo_set_source(cr, halo);
        // The context holds its own reference to the pattern, so ours can go before the fill.
        cairo_pattern_destroy(halo);
        cairo_fill(cr);
    }
    bezel(canvas, cx, cy, outer - 2, state == ButtonState::Disabled);
    disc(canvas, cx + shift, cy + shift, outer - 6, discFor(kPlayDisc, state), state == ButtonState::Pressed);
    if (state == ButtonState::Disabled) {
        // The triangle's centre of mass lies 1.83 left of its given centre at this size; the 2
        // pixels bring it back to the middle. The word is not used in this state.
        playTriangle(canvas, cx + 2, cy, 22, rgb(0xa4a7ad, 0.85));
        return;
    }
    const double maxWidth = 2 * (outer - 12);
    // The dark copy goes first, slightly lower and to the right, as the shadow of the white word.
    // Both get the same maximum width, which leaves 6 pixels to the face's edge on either side.
    canvas.centredText(word, cx + shift + 1, cy + shift + 1.5, 17, FontWeight::Bold, rgb(0x6b2404, 0.55), maxWidth);
    canvas.centredText(word, cx + shift, cy + shift, 17, FontWeight::Bold, palette::kWhite, maxWidth);
}

namespace {

Rgba symbolColour(ButtonState state)
{
    switch (state) {
    case ButtonState::Over: return palette::kWhite;
    case ButtonState::Disabled: return palette::kSymbolDim;
    case ButtonState::Default:
    case ButtonState::Pressed: break;
    }
    return palette::kSymbol;
}

void gear(Canvas& canvas, double cx, double cy, const Rgba& colour)
{
    cairo_t* cr = canvas.cr();
    constexpr int kTeeth = 8;
    constexpr double kOuter = 9.5, kInner = 7.0, kHole = 3.2;
    // One tooth and its gap take 45 degrees.
    const double step = 2 * M_PI / kTeeth;
    // Drops any current point, which would otherwise be joined to the first tooth by a line.
    cairo_new_sub_path(cr);
    for (int i = 0; i < kTeeth; ++i) {
        const double a = i * step - M_PI / 2;
        // Each tooth: up the flank, across the top, down, then along the rim.
        const double points[4][2] = {{a - step * 0.30, kInner}, {a - step * 0.17, kOuter},
                                     {a + step * 0.17, kOuter}, {a + step * 0.30, kInner}};
        // With no current point yet, the first line_to starts the path.
        for (const auto& [angle, radius] : points)
            cairo_line_to(cr, cx + radius * std::cos(angle), cy + radius * std::sin(angle));
        // Ends at 0.70 of a step, exactly where the next tooth begins with its -0.30: from 13.5 to
        // 31.5 degrees after the tooth's middle.
        cairo_arc(cr, cx, cy, kInner, a + step * 0.30, a + step * 0.70);
    }
    cairo_close_path(cr);
    canvas.circle(cx, cy, kHole);
    // With even-odd the inner circle becomes a hole whichever way it runs. The rule stays set on
    // the context, so it is put back after the fill.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    canvas.setColour(colour);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// A 12 by 16 page around the centre with its upper right corner cut off. The caller passes the
// face's lower colour as ink, so fold and lines look cut through to the button.
void document(Canvas& canvas, double cx, double cy, const Rgba& colour, const Rgba& ink)
{
    cairo_t* cr = canvas.cr();
    const double left = cx - 6, top = cy - 8, right = cx + 6, bottom = cy + 8, fold = 4;
    cairo_move_to(cr, left, top);
    cairo_line_to(cr, right - fold, top);
    cairo_line_to(cr, right, top + fold);
    cairo_line_to(cr, right, bottom);
    cairo_line_to(cr, left, bottom);
    cairo_close_path(cr);
    canvas.setColour(colour);
    cairo_fill(cr);
    // The folded corner and the lines of text.
    cairo_move_to(cr, right - fold, top);
    cairo_line_to(cr, right - fold, top + fold);
    cairo_line_to(cr, right, top + fold);
    canvas.setColour(ink);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1.4);
    for (int i = 0; i < 4; ++i) {
        // Lines at 5.5, 8.5, 11.5 and 14.5 below the top; the last one stops short, like the end
        // of a paragraph.
        const double y = top + 5.5 + 3 * i;
        cairo_move_to(cr, left + 2.5, y);
        cairo_line_to(cr, i == 3 ? cx + 1 : right - 2.5, y);
    }
    cairo_stroke(cr);
}

} // namespace

void drawRoundButton(Canvas& canvas, RoundSymbol symbol, ButtonState state)
{
    cairo_t* cr = canvas.cr();
    const double cx = canvas.width() / 2.0, cy = canvas.height() / 2.0, outer = std::min(cx, cy) - 0.5;
    const double shift = state == ButtonState::Pressed ? 1 : 0;
    const Disc& colours = discFor(kRoundDisc, state);
    bezel(canvas, cx, cy, outer, state == ButtonState::Disabled);
    // Pressed, the face moves about 1.4 pixels diagonally, more than the 1 pixel dark gap, so it
    // overlaps the rim a little at the lower right but stays inside its outer edge.
    disc(canvas, cx + shift, cy + shift, outer - 2.5, colours, state == ButtonState::Pressed);
    if (state == ButtonState::Over) {
        // The ring spans outer - 2.6 to outer - 1.4 and so covers the dark gap between face and
        // rim.
        canvas.circle(cx, cy, outer - 2);
        canvas.setColour(rgb(0xf58a1f, 0.9));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    }
    const Rgba colour = symbolColour(state);
    if (symbol == RoundSymbol::Gear)
        gear(canvas, cx + shift, cy + shift, colour);
    else
        document(canvas, cx + shift, cy + shift, colour, colours.bottom);
}

// Only Over looks different; the other states share one picture. The bug is centred across the
// width, but its heights are fixed and reach down to about 16, so the canvas must be taller than
// that.
void drawBugReportButton(Canvas& canvas, ButtonState state)
{
    cairo_t* cr = canvas.cr();
    const bool over = state == ButtonState::Over;
    const double w = canvas.width(), h = canvas.height(), cx = w / 2;
    // The half-pixel inset puts the 1 pixel border on whole pixels at the edge. The path is kept
    // after the fill to be stroked as that border.
    canvas.roundedRect(0.5, 0.5, w - 1, h - 1, 4);
    canvas.setVerticalGradient(0, h, over ? rgb(0x4d5972) : rgb(0x2c3342), over ? rgb(0x313a4b) : rgb(0x1c212b));
    cairo_fill_preserve(cr);
    canvas.setColour(over ? rgb(0x67738d) : rgb(0x3c4557));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    const Rgba body = over ? palette::kAccentLight : palette::kSymbol;
    canvas.setColour(body);
    // Legs and feelers first, so the body covers their roots.
    cairo_set_line_width(cr, 1.1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const double y : {8.5, 11.0, 13.5}) {
        cairo_move_to(cr, cx - 2, y);
        // The legs fan out: from 8.5, 11 and 13.5 at the body to 6.5, 10.5 and 14.5 at the tips.
        cairo_line_to(cr, cx - 5.5, y + (y - 11.0) * 0.6 - 0.5);
        cairo_move_to(cr, cx + 2, y);
        cairo_line_to(cr, cx + 5.5, y + (y - 11.0) * 0.6 - 0.5);
    }
    cairo_move_to(cr, cx - 1, 5);
    cairo_line_to(cr, cx - 3, 3);
    cairo_move_to(cr, cx + 1, 5);
    cairo_line_to(cr, cx + 3, 3);
    cairo_stroke(cr);
    canvas.circle(cx, 6, 2);
    cairo_fill(cr);
    // The body is a unit circle stretched to 6.8 by 9.2, from 6.9 to 16.1, so it overlaps the
    // head.
    cairo_save(cr);
    cairo_translate(cr, cx, 11.5);
    cairo_scale(cr, 3.4, 4.6);
    canvas.circle(0, 0, 1);
    cairo_restore(cr);
    cairo_fill(cr);
    // The line between the wing cases.
    cairo_move_to(cr, cx, 8);
    cairo_line_to(cr, cx, 15.5);
    // The same colour as the lower end of the background, so the line reads as a slit in the body.
    canvas.setColour(over ? rgb(0x313a4b) : rgb(0x1c212b));
    cairo_set_line_width(cr, 0.9);
    cairo_stroke(cr);
}

} // namespace Vantor::skin
