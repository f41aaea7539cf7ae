/*
 * Composes a single PNG from freshly painted catalogue pictures. The grid of cells is laid out
 * first, because the sheet's height depends on it. Then the sheet is painted from the back
 * forwards: a plain ground, the assembled window beside the bare background, and the cells with
 * their labels. The helpers save and restore the cairo state around their clips and translations,
 * so that none leaks into the next drawing. A name that is not in the catalogue or a failed write
 * ends in a std::runtime_error.
 */
#include "ContactSheet.h"

#include "Palette.h"
#include "SkinWriter.h"

#include "ui/wx/SkinLayout.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Vantor::skin {

namespace {

constexpr int kSheetWidth = 1240;
constexpr int kMargin = 20;
constexpr int kLabelHeight = 16;
// Images no larger than this on both sides are shown twice as large.
constexpr int kEnlargeBelow = 40;

// Returns a reference into kSkinImages itself, not a copy. The first entry with the name wins.
const SkinImage& catalogueEntry(std::string_view name)
{
    for (const SkinImage& image : kSkinImages) {
        if (image.name == name)
            return image;
    }
    throw std::runtime_error("the catalogue has no " + std::string(name));
}

void checkerboard(Canvas& sheet, double x, double y, double w, double h)
{
    cairo_t* cr = sheet.cr();
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    // The last squares of a row or column may overhang the area, and the clip cuts them. With w =
    // 20 the square at column 2 runs from 16 to 24 and is cut at 20.
    cairo_clip(cr);
    sheet.setColour(rgb(0x5a5a5a));
    cairo_paint(cr);
    sheet.setColour(rgb(0x6e6e6e));
    // Odd rows start one column later, which staggers the squares. They all join one path and are
    // filled together after the loops.
    for (int row = 0; row * 8 < h; ++row) {
        for (int col = row % 2; col * 8 < w; col += 2)
            cairo_rectangle(cr, x + col * 8, y + row * 8, 8, 8);
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

void place(Canvas& sheet, const Canvas& picture, double x, double y, double scale = 1)
{
    cairo_t* cr = sheet.cr();
    cairo_save(cr);
    // Moving before scaling keeps x and y in sheet pixels. At x = 20 and scale 2, the picture's
    // second pixel column lands on 22 to 24.
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture.surface(), 0, 0);
    // The filter belongs to the source pattern, so it has to be set after the source. Nearest
    // keeps the pixels of enlarged pictures sharp instead of blurring them.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

void placeNamed(Canvas& sheet, std::string_view name, double x, double y)
{
    place(sheet, *paintSkinImage(catalogueEntry(name)), x, y);
}

// A progress bar as the widget draws it: the track, then the left part of
// the filling at (4, 2).
void progressBar(Canvas& sheet, SkinPoint at, double fraction, std::string_view text)
{
    placeNamed(sheet, "PROGRESSBAR_BACKGROUND", at.x, at.y);
    const auto filling = paintSkinImage(catalogueEntry("PROGRESSBAR_FILLING"));
    cairo_t* cr = sheet.cr();
    cairo_save(cr);
    // The filling is cut, not squeezed: a filling 500 pixels wide at a fraction of 0.35 would show
    // its first 175 pixels at their normal size.
    cairo_rectangle(cr, at.x + 4, at.y + 2, filling->width() * fraction, filling->height());
    cairo_clip(cr);
    place(sheet, *filling, at.x + 4, at.y + 2);
    cairo_restore(cr);
    // White over the track, black over the filling, as the widget writes it.
    sheet.centredText(text, at.x + 266, at.y + 8.5, 10, FontWeight::Regular, palette::kWhite, 400);
    // The same text is written again at the same place, clipped to the filled part, so a letter on
    // the boundary changes colour exactly there. The clip is undone before the percentage is
    // written.
    cairo_save(cr);
    cairo_rectangle(cr, at.x + 4, at.y, filling->width() * fraction, 17);
    cairo_clip(cr);
    sheet.centredText(text, at.x + 266, at.y + 8.5, 10, FontWeight::Regular, palette::kBlack, 400);
    cairo_restore(cr);
    // The cast cuts the fraction off: 0.358 would show as 35%.
    sheet.centredText(std::to_string(static_cast<int>(fraction * 100)) + "%", at.x + 510, at.y + 8.5, 10,
                      FontWeight::Bold, palette::kWhite, 40);
}

// The window as the layout puts it together, with sample texts where the
// widgets write theirs.
void windowPreview(Canvas& sheet, double x, double y)
{
    cairo_t* cr = sheet.cr();
    cairo_save(cr);
    // From here on coordinates count from the window's top-left corner, as the SkinLayout
    // positions do. The background goes first, since each later picture is painted over it.
    cairo_translate(cr, x, y);
    placeNamed(sheet, "WND_SKIN_BACKGROUND", 0, 0);
    placeNamed(sheet, "FLAG_UK", SkinLayout::kFlagAnchor.x, SkinLayout::kFlagAnchor.y);
    placeNamed(sheet, "BTN_BUGREPORT_DEFAULT", SkinLayout::kBugReportButton.x, SkinLayout::kBugReportButton.y);
    placeNamed(sheet, "BTN_MINIMIZE_DEFAULT", SkinLayout::kMinimizeButton.x, SkinLayout::kMinimizeButton.y);
    placeNamed(sheet, "BTN_CLOSE_OVER", SkinLayout::kCloseButton.x, SkinLayout::kCloseButton.y);
    placeNamed(sheet, "BTN_PLAY_DEFAULT_EN", SkinLayout::kPlayButton.x, SkinLayout::kPlayButton.y);
    placeNamed(sheet, "BTN_OPTIONS_DEFAULT", SkinLayout::kOptionsButton.x, SkinLayout::kOptionsButton.y);
    placeNamed(sheet, "BTN_CHANGELOG_DEFAULT", SkinLayout::kChangelogButton.x, SkinLayout::kChangelogButton.y);
    progressBar(sheet, SkinLayout::kMainProgressBar, 0.62, "Downloading 31.2 MB of 50.3 MB");
    progressBar(sheet, SkinLayout::kSubProgressBar, 0.35, "Installing patch 3 of 8");

    const SkinPoint pane = SkinLayout::kTabbedPane;
    const std::pair<const char*, const char*> tabs[] = {{"BTN_TABBEDPANE_ACTIVE", "News"},
                                                        {"BTN_TABBEDPANE_INACTIVE", "Log"}};
    for (int i = 0; i < 2; ++i) {
        // The tabs are 77 pixels apart: with pane.x = 10 they start at 21 and 98.
        const double tabX = pane.x + 11 + i * 77, tabY = pane.y + 3;
        placeNamed(sheet, tabs[i].first, tabX, tabY);
        sheet.centredText(tabs[i].second, tabX + 37.5, tabY + 11, 11, FontWeight::Regular,
                          i == 0 ? palette::kWhite : palette::kSymbolDim, 70);
    }
    const char* const news[] = {"NEWS_KELTO", "NEWS_ORVANE", "NEWS_PELLIX", "NEWS_ARVO"};
    for (int i = 0; i < 4; ++i) {
        // Rows start 33, 69, 105 and 141 pixels below the pane's top. The title shares the icon's
        // top edge and the date follows 14 pixels lower.
        const double rowY = pane.y + 33 + i * 36;
        placeNamed(sheet, news[i], pane.x + 11, rowY);
        sheet.text("Season update now live", pane.x + 43, rowY, 11, FontWeight::Bold, palette::kWhite);
        sheet.text("Posted on 12/03", pane.x + 43, rowY + 14, 10, FontWeight::Regular, palette::kSymbolDim);
    }
    // Comes to pane.x + 403. The two arrow buttons share this left edge, and the thumb sits one
    // pixel further in.
    const double barX = pane.x + 421 - 5 - 13;
    placeNamed(sheet, "BTN_SCROLLBAR_UP_DEFAULT", barX, pane.y + 30);
    placeNamed(sheet, "THUMB_TABBEDPANE", barX + 1, pane.y + 42);
    placeNamed(sheet, "BTN_SCROLLBAR_DOWN_DEFAULT", barX, pane.y + 190 - 16);
    cairo_restore(cr);
}

// One placed picture: image points into kSkinImages and is not owned, x and y are the top-left
// corner in sheet pixels, and scale is 1 or 2.
struct Cell {
    const SkinImage* image;
    int x;
    int y;
    int scale;
};

// Lays the distinct pictures out in rows; gives the cells and the height.
std::pair<std::vector<Cell>, int> layoutCells(int top)
{
    std::vector<Cell> cells;
    // Entries that share both group and file count as one picture, shown under the name of the
    // first of them in the catalogue.
    std::set<std::pair<SkinGroup, std::string_view>> seen;
    int x = kMargin, y = top, rowHeight = 0;
    for (const SkinImage& image : kSkinImages) {
        if (image.name == "WND_SKIN_BACKGROUND" || !seen.insert({image.group, image.file}).second)
            continue;
        // Both sides must be small: 40 by 40 is doubled, 41 by 10 is not.
        const int scale = image.width <= kEnlargeBelow && image.height <= kEnlargeBelow ? 2 : 1;
        // The minimum of 150 leaves room for the label under a narrow picture. A 30 by 30 picture
        // is doubled to 60 and takes a cell of 162 by 90.
        const int cellWidth = std::max(image.width * scale, 150) + 12;
        const int cellHeight = image.height * scale + kLabelHeight + 14;
        // Cells may reach 1220. Starting at 20, seven cells of 162 end at 1154, and an eighth
        // would reach 1316, so it opens a new row. If the current row is still empty, rowHeight is
        // 0 and y stays as it was.
        if (x + cellWidth > kSheetWidth - kMargin) {
            x = kMargin;
            y += rowHeight;
            rowHeight = 0;
        }
        cells.push_back({&image, x, y, scale});
        x += cellWidth;
        rowHeight = std::max(rowHeight, cellHeight);
    }
    // The last row's height has not been added to y yet, so it is added here together with the
    // bottom margin.
    return {cells, y + rowHeight + kMargin};
}

} // namespace

void writeContactSheet(const std::filesystem::path& file)
{
    const SkinImage& background = catalogueEntry("WND_SKIN_BACKGROUND");
    // Leaves room for the window pictures and their caption: a background 400 high puts the grid
    // at 456.
    const int gridTop = kMargin + background.height + kLabelHeight + 20;
    const auto [cells, height] = layoutCells(gridTop);
    Canvas sheet(kSheetWidth, height);
    sheet.setColour(rgb(0x26282c));
    cairo_paint(sheet.cr());

    checkerboard(sheet, kMargin, kMargin, background.width, background.height);
    windowPreview(sheet, kMargin, kMargin);
    sheet.text("assembled window (sample texts)", kMargin, kMargin + background.height + 3, 11, FontWeight::Regular,
               palette::kSymbol);
    // The bare background follows one margin to the right of the preview. Both fit with a right
    // margin as long as the background is no wider than 590, since 3 * 20 + 2 * 590 = 1240.
    const int rawX = kMargin * 2 + background.width;
    checkerboard(sheet, rawX, kMargin, background.width, background.height);
    placeNamed(sheet, "WND_SKIN_BACKGROUND", rawX, kMargin);
    sheet.text("WND_SKIN_BACKGROUND", rawX, kMargin + background.height + 3, 11, FontWeight::Regular,
               palette::kSymbol);

    for (const Cell& cell : cells) {
        const SkinImage& image = *cell.image;
        checkerboard(sheet, cell.x, cell.y, image.width * cell.scale, image.height * cell.scale);
        place(sheet, *paintSkinImage(image), cell.x, cell.y, cell.scale);
        sheet.text(std::string(image.name), cell.x, cell.y + image.height * cell.scale + 2, 10, FontWeight::Regular,
                   palette::kSymbol);
    }
    std::string error;
    // Turns the canvas's false result and its reason into the exception that the caller expects.
    if (!sheet.writePng(file, error))
        throw std::runtime_error("cannot write " + file.string() + ": " + error);
}

} // namespace Vantor::skin
