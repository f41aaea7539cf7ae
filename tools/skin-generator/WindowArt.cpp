#include "WindowArt.h"

#include "ui/wx/SkinLayout.h"

#include <cmath>

namespace Vantor::skin {

namespace {

constexpr double kTitleBand = SkinLayout::kTitleBandHeight;
constexpr double kHorizon = 150; // where the hills meet the panels

// A ridge line across the hero area: a sum of slow waves, so the hills are
// the same on every run without any randomness.
double ridge(double x, double base, double amplitude, double phase)
{
    return base - amplitude * (0.55 + 0.30 * std::sin(x / 61.0 + phase) + 0.15 * std::sin(x / 23.0 + phase * 2.3));
}

void fillHills(Canvas& canvas, double base, double amplitude, double phase, const Rgba& top, const Rgba& bottom)
{
    cairo_t* cr = canvas.cr();
    cairo_move_to(cr, 0, canvas.height());
    for (int x = 0; x <= canvas.width(); x += 2)
        cairo_line_to(cr, x, ridge(x, base, amplitude, phase));
    cairo_line_to(cr, canvas.width(), canvas.height());
    cairo_close_path(cr);
    canvas.setVerticalGradient(base - amplitude, canvas.height(), top, bottom);
    cairo_fill(cr);
}

// Faint stars over the hills. Their places come from a fixed integer hash,
// not from a random source, so every run draws the same sky.
void drawStars(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    for (unsigned i = 1; i <= 60; ++i) {
        const unsigned hash = i * 2654435761u;
        const double x = hash % static_cast<unsigned>(canvas.width());
        const double y = kTitleBand + 4 + (hash >> 12) % 80;
        const double brightness = 0.12 + ((hash >> 20) % 40) / 100.0;
        canvas.circle(x + 0.5, y + 0.5, 0.5 + ((hash >> 8) % 3) * 0.25);
        canvas.setColour(rgb(0xcfe0ff, brightness));
        cairo_fill(cr);
    }
}

void drawBody(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    canvas.setVerticalGradient(kTitleBand, canvas.height(), palette::kBodyTop, palette::kBodyBottom);
    cairo_paint(cr);
    // A cool light behind the hills and a faint warm one near the play button.
    canvas.setGlow(170, 40, 330, rgb(0x4a78b8, 0.22));
    cairo_paint(cr);
    canvas.setGlow(505, 120, 190, rgb(0xf58a1f, 0.07));
    cairo_paint(cr);
    drawStars(canvas);
    fillHills(canvas, kHorizon - 30, 70, 0.4, rgb(0x2e3a52, 0.55), rgb(0x1a2030, 0.0));
    fillHills(canvas, kHorizon - 12, 55, 2.1, rgb(0x222b3c, 0.85), rgb(0x151a24, 0.6));
    fillHills(canvas, kHorizon + 6, 40, 4.0, rgb(0x181d28), palette::kBodyBottom);
}

void drawTitleBand(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    cairo_rectangle(cr, 0, 0, canvas.width(), kTitleBand);
    canvas.setVerticalGradient(0, kTitleBand, palette::kTitleTop, palette::kTitleBottom);
    cairo_fill(cr);
    // The accent line under the band, brightest on the left where the
    // emblem is.
    cairo_rectangle(cr, 0, kTitleBand, canvas.width(), 1);
    canvas.setHorizontalGradient(0, canvas.width(), rgb(0xf58a1f, 0.9), rgb(0xf58a1f, 0.0));
    cairo_fill(cr);
    cairo_rectangle(cr, 0, kTitleBand + 1, canvas.width(), 1);
    canvas.setColour(rgb(0x000000, 0.5));
    cairo_fill(cr);

    // The emblem: a diamond in the accent colour with a dark heart.
    const double cx = 22, cy = kTitleBand / 2;
    cairo_move_to(cr, cx, cy - 9);
    cairo_line_to(cr, cx + 9, cy);
    cairo_line_to(cr, cx, cy + 9);
    cairo_line_to(cr, cx - 9, cy);
    cairo_close_path(cr);
    canvas.setVerticalGradient(cy - 9, cy + 9, palette::kAccentLight, palette::kAccentDark);
    cairo_fill(cr);
    cairo_move_to(cr, cx, cy - 4);
    cairo_line_to(cr, cx + 4, cy);
    cairo_line_to(cr, cx, cy + 4);
    cairo_line_to(cr, cx - 4, cy);
    cairo_close_path(cr);
    canvas.setColour(palette::kTitleBottom);
    cairo_fill(cr);

    // A darker rail that groups the flag and the three title buttons.
    const double railX = SkinLayout::kFlagAnchor.x - 7;
    canvas.roundedRect(railX + 0.5, 4.5, canvas.width() - railX - 5, kTitleBand - 9, 6);
    canvas.setColour(rgb(0x000000, 0.35));
    cairo_fill_preserve(cr);
    canvas.setColour(palette::kHairlineLight);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A soft shadow under a panel: a few widening outlines of falling strength.
void dropShadow(Canvas& canvas, double x, double y, double w, double h, double radius)
{
    for (int i = 3; i >= 1; --i) {
        canvas.roundedRect(x - i, y - i + 2, w + 2 * i, h + 2 * i, radius + i);
        canvas.setColour(rgb(0x000000, 0.12));
        cairo_fill(canvas.cr());
    }
}

void drawTabbedPanePanel(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    const double x = SkinLayout::kTabbedPane.x, y = SkinLayout::kTabbedPane.y, w = 421, h = 190;
    dropShadow(canvas, x, y, w, h, 7);
    canvas.roundedRect(x + 0.5, y + 0.5, w - 1, h - 1, 7);
    canvas.setColour(palette::kPanel);
    cairo_fill_preserve(cr);
    canvas.setColour(palette::kPanelBorder);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The strip the tab buttons sit in (y + 3 .. y + 23).
    cairo_save(cr);
    canvas.roundedRect(x + 1, y + 1, w - 2, h - 2, 6.5);
    cairo_clip(cr);
    cairo_rectangle(cr, x + 1, y + 1, w - 2, 25);
    canvas.setVerticalGradient(y, y + 26, rgb(0x283041), palette::kPanel);
    cairo_fill(cr);
    cairo_restore(cr);
    // The page well: the pages fill (6, 28) .. (w - 5, h - 1).
    canvas.roundedRect(x + 5.5, y + 27.5, w - 10, h - 32, 4);
    canvas.setColour(palette::kInset);
    cairo_fill_preserve(cr);
    canvas.setColour(rgb(0x000000, 0.6));
    cairo_stroke(cr);
}

// A dark round recess with a thin light rim, where a round button sits.
void roundWell(Canvas& canvas, double cx, double cy, double radius)
{
    cairo_t* cr = canvas.cr();
    canvas.circle(cx, cy, radius);
    canvas.setVerticalGradient(cy - radius, cy + radius, rgb(0x07090c, 0.75), rgb(0x161a22, 0.55));
    cairo_fill(cr);
    canvas.circle(cx, cy, radius - 0.5);
    canvas.setVerticalGradient(cy - radius, cy + radius, rgb(0x000000, 0.5), rgb(0xffffff, 0.10));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void drawButtonWells(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    const double playX = SkinLayout::kPlayButton.x + 44, playY = SkinLayout::kPlayButton.y + 42.5;
    canvas.setGlow(playX, playY, 68, rgb(0xf58a1f, 0.16));
    cairo_paint(cr);
    roundWell(canvas, playX, playY, 47);
    roundWell(canvas, SkinLayout::kOptionsButton.x + 18, SkinLayout::kOptionsButton.y + 18, 21);
    roundWell(canvas, SkinLayout::kChangelogButton.x + 18, SkinLayout::kChangelogButton.y + 18, 21);
}

void drawProgressSlot(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    const double x = SkinLayout::kMainProgressBar.x - 5, y = SkinLayout::kMainProgressBar.y - 5;
    const double w = 532 + 10, h = SkinLayout::kSubProgressBar.y + 17 + 5 - y;
    dropShadow(canvas, x, y, w, h, 8);
    canvas.roundedRect(x + 0.5, y + 0.5, w - 1, h - 1, 8);
    canvas.setVerticalGradient(y, y + h, rgb(0x141821), rgb(0x1b202a));
    cairo_fill_preserve(cr);
    canvas.setColour(palette::kPanelBorder);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void drawWindowEdge(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    const double r = SkinLayout::kCornerRadius;
    cairo_set_line_width(cr, 1);
    canvas.roundedRect(0.5, 0.5, canvas.width() - 1, canvas.height() - 1, r);
    canvas.setColour(rgb(0x000000, 0.9));
    cairo_stroke(cr);
    canvas.roundedRect(1.5, 1.5, canvas.width() - 3, canvas.height() - 3, r - 1);
    canvas.setVerticalGradient(0, canvas.height(), rgb(0xffffff, 0.16), rgb(0xffffff, 0.04));
    cairo_stroke(cr);
}

} // namespace

void drawWindowBackground(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    // Everything is clipped to the rounded outline: outside it the picture
    // stays transparent, and the window's shape follows.
    canvas.roundedRect(0, 0, canvas.width(), canvas.height(), SkinLayout::kCornerRadius);
    cairo_clip(cr);
    drawBody(canvas);
    drawTitleBand(canvas);
    drawTabbedPanePanel(canvas);
    drawButtonWells(canvas);
    drawProgressSlot(canvas);
    drawWindowEdge(canvas);
    cairo_reset_clip(cr);
}

namespace {

struct Face {
    Rgba top;
    Rgba bottom;
    Rgba border;
    Rgba symbol;
};

Face titleButtonFace(TitleSymbol symbol, ButtonState state)
{
    const bool close = symbol == TitleSymbol::Close;
    switch (state) {
    case ButtonState::Over:
        return close ? Face{rgb(0xec5a5e), rgb(0xb8292e), rgb(0xff8a8d), palette::kWhite}
                     : Face{rgb(0x4d5972), rgb(0x313a4b), rgb(0x67738d), palette::kWhite};
    case ButtonState::Pressed:
        return close ? Face{rgb(0x8f1e22), rgb(0xb8292e), rgb(0xd9494d), rgb(0xf2d6d7)}
                     : Face{rgb(0x20252f), rgb(0x2d3442), rgb(0x4a5468), palette::kSymbol};
    case ButtonState::Default:
    case ButtonState::Disabled:
        break;
    }
    return {rgb(0x2c3342), rgb(0x1c212b), rgb(0x3c4557), palette::kSymbol};
}

} // namespace

void drawTitleButton(Canvas& canvas, TitleSymbol symbol, ButtonState state)
{
    cairo_t* cr = canvas.cr();
    const Face face = titleButtonFace(symbol, state);
    canvas.roundedRect(0.5, 0.5, canvas.width() - 1, canvas.height() - 1, 4);
    canvas.setVerticalGradient(0, canvas.height(), face.top, face.bottom);
    cairo_fill_preserve(cr);
    canvas.setColour(face.border);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    const double shift = state == ButtonState::Pressed ? 1 : 0;
    const double cx = canvas.width() / 2.0 + shift, cy = canvas.height() / 2.0 + shift;
    canvas.setColour(face.symbol);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 1.8);
    if (symbol == TitleSymbol::Close) {
        cairo_move_to(cr, cx - 3.5, cy - 3.5);
        cairo_line_to(cr, cx + 3.5, cy + 3.5);
        cairo_move_to(cr, cx + 3.5, cy - 3.5);
        cairo_line_to(cr, cx - 3.5, cy + 3.5);
    } else {
        cairo_move_to(cr, cx - 4, cy + 3);
        cairo_line_to(cr, cx + 4, cy + 3);
    }
    cairo_stroke(cr);
}

void drawProgressBackground(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    const double w = canvas.width(), h = canvas.height();
    canvas.roundedRect(0.5, 0.5, w - 1, h - 1, h / 2);
    canvas.setVerticalGradient(0, h, rgb(0x07090d), rgb(0x1a1f29));
    cairo_fill_preserve(cr);
    canvas.setVerticalGradient(0, h, rgb(0x000000, 0.8), rgb(0x3a4356));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The groove the filling runs in, from (4, 2), 13 pixels high.
    canvas.roundedRect(4, 2, w - 8, 13, 6.5);
    canvas.setVerticalGradient(2, 15, rgb(0x020305), rgb(0x0c0f14));
    cairo_fill(cr);
}

void drawProgressFilling(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    const double w = canvas.width(), h = canvas.height(), r = h / 2;
    // Round on the left only: the bar shows the left part of the picture,
    // so its right end is wherever the progress is.
    cairo_move_to(cr, r, 0);
    cairo_line_to(cr, w, 0);
    cairo_line_to(cr, w, h);
    cairo_line_to(cr, r, h);
    cairo_arc(cr, r, r, r, M_PI / 2, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_save(cr);
    cairo_clip_preserve(cr);
    canvas.setVerticalGradient(0, h, palette::kProgressLight, palette::kProgressDark);
    cairo_fill(cr);
    // Slanted stripes, faint, so that the bar reads as moving material.
    for (double x = -h; x < w; x += 12) {
        cairo_move_to(cr, x, h);
        cairo_line_to(cr, x + h, 0);
        cairo_line_to(cr, x + h + 5, 0);
        cairo_line_to(cr, x + 5, h);
        cairo_close_path(cr);
    }
    canvas.setColour(rgb(0xffffff, 0.10));
    cairo_fill(cr);
    // A glossy upper half.
    cairo_rectangle(cr, 0, 0, w, h / 2);
    canvas.setVerticalGradient(0, h / 2, rgb(0xffffff, 0.45), rgb(0xffffff, 0.08));
    cairo_fill(cr);
    cairo_restore(cr);
}

namespace {

Face tabFace(TabState state)
{
    switch (state) {
    case TabState::Active: return {rgb(0x3c465b), rgb(0x283041), rgb(0x56627a), palette::kAccent};
    case TabState::Hover: return {rgb(0x2b3241), rgb(0x1e232d), rgb(0x434c60), rgb(0xf58a1f, 0.45)};
    case TabState::Inactive: break;
    }
    return {rgb(0x1d222c), rgb(0x161a21), rgb(0x2e3544), rgb(0x000000, 0.0)};
}

} // namespace

void drawTab(Canvas& canvas, TabState state)
{
    cairo_t* cr = canvas.cr();
    const Face face = tabFace(state);
    const double w = canvas.width(), h = canvas.height(), r = 5;
    // Rounded on top, square at the bottom where it meets the pane.
    cairo_move_to(cr, 0.5, h);
    cairo_arc(cr, 0.5 + r, 0.5 + r, r, M_PI, 3 * M_PI / 2);
    cairo_arc(cr, w - 0.5 - r, 0.5 + r, r, 3 * M_PI / 2, 2 * M_PI);
    cairo_line_to(cr, w - 0.5, h);
    canvas.setVerticalGradient(0, h, face.top, face.bottom);
    cairo_fill_preserve(cr);
    canvas.setColour(face.border);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The accent along the top edge (the symbol colour of a tab face).
    cairo_rectangle(cr, 4, 1, w - 8, 2);
    canvas.setColour(face.symbol);
    cairo_fill(cr);
}

void drawScrollThumb(Canvas& canvas)
{
    cairo_t* cr = canvas.cr();
    const double w = canvas.width(), h = canvas.height();
    canvas.roundedRect(1.5, 0.5, w - 3, h - 1, (w - 3) / 2);
    canvas.setHorizontalGradient(1, w - 1, rgb(0x5d6981), rgb(0x3a4254));
    cairo_fill_preserve(cr);
    canvas.setColour(rgb(0x0d1015));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Grip lines in the middle.
    for (int i = -1; i <= 1; ++i) {
        cairo_move_to(cr, 3.5, h / 2 + 2.5 * i);
        cairo_line_to(cr, w - 3.5, h / 2 + 2.5 * i);
    }
    canvas.setColour(rgb(0x161a22, 0.8));
    cairo_stroke(cr);
}

void drawScrollArrow(Canvas& canvas, bool up)
{
    cairo_t* cr = canvas.cr();
    const double w = canvas.width(), h = canvas.height();
    canvas.roundedRect(0.5, 0.5, w - 1, h - 1, 2.5);
    canvas.setVerticalGradient(0, h, rgb(0x343c4e), rgb(0x232834));
    cairo_fill_preserve(cr);
    canvas.setColour(rgb(0x0d1015));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const double cx = w / 2, cy = h / 2, half = 3, rise = up ? -2 : 2;
    cairo_move_to(cr, cx - half, cy - rise);
    cairo_line_to(cr, cx + half, cy - rise);
    cairo_line_to(cr, cx, cy + rise);
    cairo_close_path(cr);
    canvas.setColour(palette::kSymbol);
    cairo_fill(cr);
}

} // namespace Vantor::skin
