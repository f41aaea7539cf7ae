/*
 * Drives the bitmap buttons with a simulated mouse and judges them by the pixels they draw and by
 * the click events that reach their parent. A button gets its bitmaps first, then the pointer is
 * moved or pressed, and a pixel is read back or a ClickCounter is consulted. Input arrives through
 * the event loop, so expected changes are waited for with pumpUntil, while things that must not
 * happen are checked after the events have been handled. Transparent pixels are compared with the
 * panel or frame behind the button.
 */
#include "WidgetFixture.h"

#include "ui/wx/component/BitmapButton.h"
#include "ui/wx/component/ShapedBitmapButton.h"
#include "ui/wx/component/TransparentBitmapButton.h"

#include <string>
#include <vector>

namespace Vantor::test {
namespace {

const wxSize kButtonSize(40, 20);
const wxPoint kButtonPosition(100, 60);
// The four colours differ by far more than the tolerance of 2 in shows(), so one pixel is enough
// to tell which bitmap is drawn.
const wxColour kNormal(200, 30, 30);
const wxColour kHover(30, 200, 30);
const wxColour kPressed(30, 30, 200);
const wxColour kDisabled(90, 90, 90);

// Clicks that reach the button's parent, by the id they carry.
class ClickCounter {
public:
    ClickCounter(wxWindow& parent, wxWindowID id)
    {
        // Button events are command events and travel up from the button to its parent, where the
        // id keeps those of other controls out of the count.
        parent.Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { ++count; }, id);
    }
    int count = 0;
};

class BitmapButtonTest : public WidgetTest {
protected:
    // Works for a button class with a constructor taking parent, id and position. The panel owns
    // the button as its child, so tests do not delete it.
    template <typename Button>
    Button* makeButton(const wxBitmap& normal)
    {
        auto* button = new Button(panel_, wxID_HIGHEST + 7, kButtonPosition);
        button->setNormal(normal);
        pumpEvents();
        return button;
    }

    static bool shows(BitmapButton& button, const wxColour& colour)
    {
        // Reads the centre, pixel (20, 10); one point will do because the state bitmaps are of a
        // single colour.
        return near(pixelAt(picture(button), kButtonSize.x / 2, kButtonSize.y / 2), colour, 2);
    }
};

// Which state the button is brought into, and which bitmaps it was given.
enum class State { Idle, Hovered, Held, Disabled };

struct StateCase {
    const char* name;
    bool withHover;
    bool withPressed;
    bool withDisabled;
    State state;
    wxColour shown;
};

class BitmapButtonStateTest : public BitmapButtonTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(BitmapButtonStateTest, ShowsTheStatesBitmapOrFallsBackToNormal)
{
    const StateCase& c = GetParam();
    auto* button = makeButton<BitmapButton>(TestSkin::solid(kButtonSize, kNormal));
    if (c.withHover)
        button->setHover(TestSkin::solid(kButtonSize, kHover));
    if (c.withPressed)
        button->setPressed(TestSkin::solid(kButtonSize, kPressed));
    if (c.withDisabled)
        button->setDisabled(TestSkin::solid(kButtonSize, kDisabled));
    ASSERT_EQ(button->GetSize(), kButtonSize) << "takes its normal bitmap's size";

    const wxPoint centre(kButtonSize.x / 2, kButtonSize.y / 2);
    switch (c.state) {
    case State::Idle:
        break;
    case State::Hovered:
        moveTo(*button, centre);
        break;
    case State::Held:
        moveTo(*button, centre);
        simulator_.MouseDown();
        break;
    case State::Disabled:
        button->enable(false);
        break;
    }
    EXPECT_TRUE(pumpUntil([&] { return shows(*button, c.shown); }))
        << "shows " << pixelAt(picture(*button), centre.x, centre.y).GetAsString(wxC2S_CSS_SYNTAX);
    // The pressed mouse button belongs to the display and not to the widget, so it would still be
    // down in the next test if it were not released here.
    if (c.state == State::Held) {
        simulator_.MouseUp();
        pumpEvents();
    }
}

// A missing bitmap falls back to the normal one and not to that of another state: held without a
// pressed bitmap shows kNormal, although a hover bitmap is set and the pointer is over the button.
const StateCase kStateCases[] = {
    {"IdleShowsNormal", true, true, true, State::Idle, kNormal},
    {"HoverShowsHover", true, true, true, State::Hovered, kHover},
    {"HoverWithoutBitmapShowsNormal", false, true, true, State::Hovered, kNormal},
    {"HeldShowsPressed", true, true, true, State::Held, kPressed},
    {"HeldWithoutBitmapShowsNormal", true, false, true, State::Held, kNormal},
    {"DisabledShowsDisabled", true, true, true, State::Disabled, kDisabled},
    {"DisabledWithoutBitmapShowsNormal", true, true, false, State::Disabled, kNormal},
};

INSTANTIATE_TEST_SUITE_P(States, BitmapButtonStateTest, ::testing::ValuesIn(kStateCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(BitmapButtonTest, ClickSendsButtonEventWithItsIdToTheParent)
{
    auto* button = makeButton<BitmapButton>(TestSkin::solid(kButtonSize, kNormal));
    ClickCounter clicks(*panel_, button->GetId());
    clickAt(*button, wxPoint(20, 10));
    EXPECT_TRUE(pumpUntil([&] { return clicks.count == 1; }));
}

TEST_F(BitmapButtonTest, PressReleasedOutsideDoesNotClick)
{
    auto* button = makeButton<BitmapButton>(TestSkin::solid(kButtonSize, kNormal));
    ClickCounter clicks(*panel_, button->GetId());
    moveTo(*button, wxPoint(20, 10));
    simulator_.MouseDown();
    // The press is handled before the pointer moves on, so the button is really held when the
    // pointer leaves it.
    pumpEvents();
    // The button is 20 pixels high, so y = 60 lies well below it.
    moveTo(*button, wxPoint(20, 60));
    simulator_.MouseUp();
    pumpEvents();
    EXPECT_EQ(clicks.count, 0);
    EXPECT_TRUE(shows(*button, kNormal)) << "nor stays pressed";
}

TEST_F(BitmapButtonTest, DisabledButtonDoesNotClickAndEnabledAgainDoes)
{
    auto* button = makeButton<BitmapButton>(TestSkin::solid(kButtonSize, kNormal));
    ClickCounter clicks(*panel_, button->GetId());
    button->enable(false);
    clickAt(*button, wxPoint(20, 10));
    EXPECT_EQ(clicks.count, 0);
    button->enable(true);
    clickAt(*button, wxPoint(20, 10));
    EXPECT_TRUE(pumpUntil([&] { return clicks.count == 1; }));
}

// A shape whose left half is transparent and right half opaque.
wxBitmap halfOpaque()
{
    wxImage image = TestSkin::solid(kButtonSize, kNormal).ConvertToImage();
    // With a width of 40, columns 0 to 19 become transparent and 20 to 39 stay opaque. The tests
    // probe x = 3 or 5 for the first half and x = 30 or 35 for the second.
    for (int y = 0; y < kButtonSize.y; ++y) {
        for (int x = 0; x < kButtonSize.x / 2; ++x)
            image.SetAlpha(x, y, 0);
    }
    return wxBitmap(image);
}

TEST_F(BitmapButtonTest, ShapedButtonIgnoresPressesOnTransparentPixels)
{
    auto* button = makeButton<ShapedBitmapButton>(halfOpaque());
    ClickCounter clicks(*panel_, button->GetId());
    clickAt(*button, wxPoint(5, 10));
    EXPECT_EQ(clicks.count, 0) << "a press on a transparent pixel";
    clickAt(*button, wxPoint(35, 10));
    EXPECT_TRUE(pumpUntil([&] { return clicks.count == 1; })) << "a press on an opaque pixel";
}

TEST_F(BitmapButtonTest, ShapedButtonDoesNotHoverOverTransparentPixels)
{
    auto* button = makeButton<ShapedBitmapButton>(halfOpaque());
    button->setHover(TestSkin::solid(kButtonSize, kHover));
    moveTo(*button, wxPoint(5, 10));
    // The pointer is at (5, 10) but the pixel is read at (35, 10): a transparent pixel shows what
    // lies behind the button and could not tell hover from normal.
    EXPECT_TRUE(near(pixelAt(picture(*button), 35, 10), kNormal, 2));
    moveTo(*button, wxPoint(35, 10));
    EXPECT_TRUE(pumpUntil([&] { return near(pixelAt(picture(*button), 35, 10), kHover, 2); }));
}

// Where a transparent widget sits decides which part of the skin shows
// through it.
struct BehindCase {
    const char* name;
    wxPoint holder; // a plain panel between the skin and the button; none at (-1, -1)
};

class TransparentBackgroundTest : public BitmapButtonTest, public ::testing::WithParamInterface<BehindCase> {};

TEST_P(TransparentBackgroundTest, TransparentPixelsShowTheSkinBehindTheButton)
{
    const BehindCase& c = GetParam();
    wxWindow* parent = panel_;
    wxPoint inSkin = kButtonPosition;
    if (c.holder != wxDefaultPosition) {
        parent = new wxPanel(panel_, wxID_ANY, c.holder, wxSize(200, 150));
        // The button's position counts from its parent, so the holder's offset is added: (100, 60)
        // + (30, 20) = (130, 80), and the button's pixel (3, 4) must show the skin at (133, 84).
        inSkin += c.holder;
    }
    for (auto* button : std::vector<BitmapButton*>{new TransparentBitmapButton(parent, wxID_ANY, kButtonPosition),
                                                    new ShapedBitmapButton(parent, wxID_ANY, kButtonPosition)}) {
        button->setNormal(halfOpaque());
        const wxImage drawn = picture(*button);
        // Compared exactly, since a pixel with alpha 0 takes nothing from the bitmap and leaves
        // the skin's colour unmixed.
        EXPECT_EQ(pixelAt(drawn, 3, 4), PatternedPanel::at(inSkin + wxPoint(3, 4)));
        EXPECT_TRUE(near(pixelAt(drawn, 30, 4), kNormal, 2)) << "opaque pixels show the bitmap";
        button->Destroy();
    }
}

const BehindCase kBehindCases[] = {
    {"OnTheSkin", wxDefaultPosition},
    {"InAPanelOnTheSkin", wxPoint(30, 20)},
};

INSTANTIATE_TEST_SUITE_P(Places, TransparentBackgroundTest, ::testing::ValuesIn(kBehindCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(BitmapButtonTest, WithoutSkinTransparentPixelsShowTheParentsColour)
{
    // The button sits directly on a frame of one flat colour instead of the patterned panel, so
    // that colour is what has to come through.
    auto* frame = new wxFrame(frame_, wxID_ANY, "plain", wxPoint(300, 300), wxSize(200, 100), wxBORDER_NONE);
    frame->SetBackgroundColour(wxColour(10, 120, 140));
    auto* button = new TransparentBitmapButton(frame, wxID_ANY, wxPoint(10, 10));
    button->setNormal(halfOpaque());
    EXPECT_EQ(pixelAt(picture(*button), 3, 4), wxColour(10, 120, 140));
}

TEST_F(BitmapButtonTest, ScreenShowsTheSkinThroughTransparentPixels)
{
    auto* button = makeButton<TransparentBitmapButton>(halfOpaque());
    const wxRect area(button->GetScreenPosition(), kButtonSize);
    wxImage screen;
    // The X server shows the paint once the toolkit has flushed it.
    EXPECT_TRUE(pumpUntil([&] {
        screen = captureScreen(area, artifactsDirectory() / "transparent-button.png");
        return near(pixelAt(screen, 30, 4), kNormal);
    }));
    // Reads the very capture that ended the wait. The opaque pixel there has shown that the button
    // is painted, so this pixel is not that of a panel still waiting for its button.
    EXPECT_TRUE(near(pixelAt(screen, 3, 4), PatternedPanel::at(kButtonPosition + wxPoint(3, 4))));
}

} // namespace
} // namespace Vantor::test
