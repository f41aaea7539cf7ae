/*
 * Checks what the news and log renderers draw for one entry, without a list around them. drawn()
 * asks the renderer for the entry's height, makes a bitmap of that height filled with a list
 * colour and lets the renderer paint on it. The tests then compare single pixels or count those
 * near a colour, so exact glyph shapes do not matter. The date text is checked on its own through
 * postedOn(), with the translation tables filled in SetUp.
 */
#include "WidgetFixture.h"

#include "i18n/Translator.h"
#include "ui/wx/component/LogsDataRenderer.h"
#include "ui/wx/component/NewsDataRenderer.h"

#include <string>

namespace Vantor::test {
namespace {

const wxColour kListColour(60, 60, 120);
const wxColour kIconColour(10, 200, 200);
constexpr int kWidth = 300;

// Draws one entry on a list-coloured bitmap and reads it back.
template <typename Renderer, typename Entry>
wxImage drawn(Renderer& renderer, const Entry& entry, bool highlighted)
{
    const wxSize size(kWidth, renderer.height(entry));
    wxBitmap bitmap(size);
    {
        // The DC has to be gone before ConvertToImage(), as a bitmap should not be read while it
        // is selected into one.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(kListColour));
        dc.Clear();
        renderer.draw(dc, wxRect(size), entry, highlighted);
    }
    return bitmap.ConvertToImage();
}

// How many pixels of a rectangle are near the colour.
int count(const wxImage& image, const wxRect& area, const wxColour& colour, int tolerance = 40)
{
    int found = 0;
    // A wxRect's bottom and right are the last row and column inside it, hence the <=; an empty
    // rectangle counts nothing.
    for (int y = area.y; y <= area.GetBottom(); ++y) {
        for (int x = area.x; x <= area.GetRight(); ++x)
            found += near(pixelAt(image, x, y), colour, tolerance) ? 1 : 0;
    }
    return found;
}

NewsData news(const wxBitmap& icon)
{
    return NewsData(L"Patch notes for the winter event", L"", L"https://example.invalid/news", icon,
                    boost::gregorian::date(2011, 12, 12));
}

class ListDataRendererTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        Translator::fillTables();
    }
};

TEST_F(ListDataRendererTest, NewsEntryFitsItsIconAndTwoLines)
{
    NewsDataRenderer renderer;
    // The height is the larger of the text lines and the icon: an icon of 10 changes nothing,
    // while one 9 pixels taller than the lines sets the height.
    const int lines = renderer.height(news(wxNullBitmap));
    EXPECT_GT(lines, 15);
    EXPECT_EQ(renderer.height(news(TestSkin::solid(wxSize(28, 10), kIconColour))), lines) << "a small icon";
    EXPECT_EQ(renderer.height(news(TestSkin::solid(wxSize(28, lines + 9), kIconColour))), lines + 9) << "a tall one";
}

TEST_F(ListDataRendererTest, NewsEntryShowsIconThenWhiteTitleOverBlackDate)
{
    NewsDataRenderer renderer;
    const wxSize icon(28, 27);
    const NewsData entry = news(TestSkin::solid(icon, kIconColour));
    const wxImage image = drawn(renderer, entry, false);
    // The text starts at 28 + 2 = 30, so columns 28 and 29 have to be free of white.
    const int textX = icon.x + 2;
    const int titleBottom = image.GetHeight() / 2;

    EXPECT_EQ(pixelAt(image, 3, 3), kIconColour) << "the icon at the left";
    EXPECT_EQ(count(image, wxRect(icon.x, 0, 2, image.GetHeight()), *wxWHITE), 0) << "two pixels right of it";
    EXPECT_GT(count(image, wxRect(textX, 0, kWidth - textX, titleBottom), *wxWHITE), 20) << "the title";
    EXPECT_GT(count(image, wxRect(textX, titleBottom, kWidth - textX, image.GetHeight() - titleBottom), *wxBLACK),
              20)
        << "posted on, below";
    EXPECT_EQ(pixelAt(image, kWidth - 1, 1), kListColour) << "not highlighted: the list's own background";
}

TEST_F(ListDataRendererTest, HighlightedNewsEntrySitsOnTheSelectionColour)
{
    NewsDataRenderer renderer;
    const wxColour selection(120, 20, 20);
    renderer.setSelectionColour(selection);
    const wxImage image = drawn(renderer, news(wxNullBitmap), true);
    // The top and bottom of the last column are read, far from the text, so the colour has to fill
    // the area and not just the space behind the words.
    EXPECT_EQ(pixelAt(image, kWidth - 1, 1), selection);
    EXPECT_EQ(pixelAt(image, kWidth - 1, image.GetHeight() - 1), selection);
}

struct PostedOnCase {
    const char* name;
    boost::gregorian::date date;
    std::wstring text;
};

class PostedOnTest : public ListDataRendererTest, public ::testing::WithParamInterface<PostedOnCase> {};

TEST_P(PostedOnTest, FormatsTheDateIntoTheTranslation)
{
    EXPECT_EQ(NewsDataRenderer::postedOn(GetParam().date), GetParam().text);
}

// 12 December cannot tell day from month, but 5 January must give 05/01, so the day comes first. A
// date without a value shows as question marks.
const PostedOnCase kPostedOnCases[] = {
    {"DayMonthYear", boost::gregorian::date(2011, 12, 12), L"Posted on: 12/12/2011"},
    {"PaddedToTwoDigits", boost::gregorian::date(2024, 1, 5), L"Posted on: 05/01/2024"},
    {"NoDate", boost::gregorian::date(boost::gregorian::not_a_date_time), L"Posted on: ??"},
};

INSTANTIATE_TEST_SUITE_P(Dates, PostedOnTest, ::testing::ValuesIn(kPostedOnCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(ListDataRendererTest, TranslationWithoutPlaceholderIsShownAsItIs)
{
    Translator::setText(i18n::LANG_EN, "I18N_NEWS_POSTED_ON", "Posted %d %n");
    // Without a placeholder the date is dropped, and the percent signs must come through unchanged
    // rather than be read as formatting.
    EXPECT_EQ(NewsDataRenderer::postedOn(boost::gregorian::date(2011, 12, 12)), L"Posted %d %n");
    // The tables outlive this test, so the changed text is put back for those that run after it.
    Translator::fillTables();
}

TEST_F(ListDataRendererTest, LogLineIsWrittenInItsColour)
{
    LogsDataRenderer renderer;
    const LogsData line(L"Downloading the patch", wxColour(255, 64, 64));
    EXPECT_EQ(renderer.height(line), renderer.height(LogsData(L"", *wxWHITE))) << "one line each";
    const wxImage image = drawn(renderer, line, false);
    EXPECT_GT(count(image, wxRect(0, 0, kWidth, image.GetHeight()), line.colour, 30), 20);
    // White pixels would mean a fixed text colour instead of the line's own.
    EXPECT_EQ(count(image, wxRect(0, 0, kWidth, image.GetHeight()), *wxWHITE, 30), 0);
}

} // namespace
} // namespace Vantor::test
