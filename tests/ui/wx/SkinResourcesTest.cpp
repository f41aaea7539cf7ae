#include "ui/wx/EmbeddedSkinFiles.h"
#include "ui/wx/SkinCatalog.h"
#include "ui/wx/SkinLayout.h"
#include "ui/wx/SkinResources.h"

#include "support/ChildProcess.h"
#include "support/TestSandbox.h"
#include "support/wx/WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Vantor {
namespace {

using test::near;
using test::pixelAt;

// The skin as the program has it: handlers added (the window front end's
// start-up does the same) and the compiled-in files registered.
class SkinResourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        wxXmlResource::Get()->InitAllHandlers();
        registered_ = registerSkinResources();
    }

    static wxImage image(std::string_view name)
    {
        return skinBitmap(wxString::FromUTF8(name.data(), name.size())).ConvertToImage();
    }

    static bool registered_;
};

bool SkinResourcesTest::registered_ = false;

bool samePixels(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize() || a.HasAlpha() != b.HasAlpha())
        return false;
    const size_t pixels = static_cast<size_t>(a.GetWidth()) * a.GetHeight();
    return std::memcmp(a.GetData(), b.GetData(), pixels * 3) == 0
           && (!a.HasAlpha() || std::memcmp(a.GetAlpha(), b.GetAlpha(), pixels) == 0);
}

// The spread between the strongest and the weakest channel: 0 for a grey.
int channelSpread(const wxImage& image, int x, int y)
{
    const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
    return std::max({r, g, b}) - std::min({r, g, b});
}

// The largest spread over the picture, each pixel weighed by its opacity:
// the faint pixels of an antialiased edge lose precision when their alpha
// is taken out, and show little anyway.
int largestSpread(const wxImage& image)
{
    int largest = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x)
            largest = std::max(largest, channelSpread(image, x, y) * image.GetAlpha(x, y) / 255);
    }
    return largest;
}

TEST_F(SkinResourcesTest, EveryGroupLoads)
{
    EXPECT_TRUE(registered_);
}

TEST_F(SkinResourcesTest, EveryCatalogueNameGivesAnImageOfItsSizeWithAlpha)
{
    for (const SkinImage& entry : kSkinImages) {
        SCOPED_TRACE(std::string(entry.name));
        const wxImage picture = image(entry.name);
        ASSERT_TRUE(picture.IsOk());
        EXPECT_EQ(picture.GetWidth(), entry.width);
        EXPECT_EQ(picture.GetHeight(), entry.height);
        EXPECT_TRUE(picture.HasAlpha());
    }
}

TEST_F(SkinResourcesTest, AnUnknownNameGivesAnInvalidBitmap)
{
    EXPECT_FALSE(skinBitmap("BTN_NO_SUCH_IMAGE").IsOk());
    EXPECT_FALSE(skinBitmap("").IsOk());
    // A file name is not a resource name.
    EXPECT_FALSE(skinBitmap("game_icon.png").IsOk());
}

// Collects what the toolkit reports as errors or warnings while it lives.
class ToolkitComplaints : public wxLog {
public:
    ToolkitComplaints() : previous_(wxLog::SetActiveTarget(this)), wasEnabled_(wxLog::EnableLogging(true)) {}
    ~ToolkitComplaints() override
    {
        wxLog::EnableLogging(wasEnabled_);
        wxLog::SetActiveTarget(previous_);
    }
    std::vector<std::string> messages;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Warning)
            messages.push_back(message.utf8_string());
    }

private:
    wxLog* previous_;
    bool wasEnabled_;
};

TEST_F(SkinResourcesTest, RegisteringAgainAddsNothingTwice)
{
    ToolkitComplaints complaints;
    EXPECT_TRUE(registerSkinResources());
    EXPECT_TRUE(complaints.messages.empty()) << complaints.messages.front();
    EXPECT_TRUE(skinBitmap("GAME_ICON").IsOk());
}

TEST_F(SkinResourcesTest, TheBackgroundIsTransparentOutsideItsRoundedCornersOnly)
{
    const wxImage background = image("WND_SKIN_BACKGROUND");
    ASSERT_TRUE(background.IsOk() && background.HasAlpha());
    const int w = background.GetWidth(), h = background.GetHeight(), r = SkinLayout::kCornerRadius;
    for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
        SCOPED_TRACE(testing::Message() << "corner " << x << "," << y);
        EXPECT_EQ(background.GetAlpha(x, y), 0);
    }
    // The window's shape is its opaque pixels: away from the corners there
    // must be no hole, edges included.
    int holes = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inCornerSquare = (x < r || x >= w - r) && (y < r || y >= h - r);
            if (!inCornerSquare && background.GetAlpha(x, y) != 255)
                ++holes;
        }
    }
    EXPECT_EQ(holes, 0);
    EXPECT_EQ(background.GetAlpha(w / 2, h / 2), 255);
}

// The image a state image stands beside: "..._OVER" and the like beside
// "..._DEFAULT", a hover flag beside the plain one.
std::string defaultOf(const std::string& name)
{
    if (name == "BTN_PLAY_DISABLED")
        return "BTN_PLAY_DEFAULT_EN";
    if (name == "BTN_TABBEDPANE_HOVER" || name == "BTN_TABBEDPANE_ACTIVE")
        return "BTN_TABBEDPANE_INACTIVE";
    if (name == "GAME_ICON_ALTERNATE")
        return "GAME_ICON";
    if (name.size() > 6 && name.compare(name.size() - 6, 6, "_HOVER") == 0)
        return name.substr(0, name.size() - 6);
    for (const std::string state : {"_OVER", "_PRESSED", "_DISABLED"}) {
        const size_t at = name.find(state);
        if (at != std::string::npos)
            return name.substr(0, at) + "_DEFAULT" + name.substr(at + state.size());
    }
    return "";
}

TEST_F(SkinResourcesTest, EveryStateImageDiffersFromItsDefault)
{
    int compared = 0;
    for (const SkinImage& entry : kSkinImages) {
        const std::string name(entry.name);
        const std::string plain = defaultOf(name);
        if (plain.empty())
            continue;
        SCOPED_TRACE(name + " beside " + plain);
        const wxImage state = image(name), normal = image(plain);
        ASSERT_TRUE(state.IsOk() && normal.IsOk());
        EXPECT_FALSE(samePixels(state, normal));
        ++compared;
    }
    // 11 hover flags, 8 x 2 play states and the disabled one, 2 + 2 title
    // buttons, 3 + 3 round buttons, the bug report, 2 tabs, the icon.
    EXPECT_EQ(compared, 11 + 17 + 4 + 6 + 1 + 2 + 1);
}

TEST_F(SkinResourcesTest, TheJapanesePlayButtonShowsTheEnglishImages)
{
    for (const std::string state : {"DEFAULT", "OVER", "PRESSED"}) {
        SCOPED_TRACE(state);
        EXPECT_TRUE(samePixels(image("BTN_PLAY_" + state + "_JP"), image("BTN_PLAY_" + state + "_EN")));
        EXPECT_FALSE(samePixels(image("BTN_PLAY_" + state + "_FR"), image("BTN_PLAY_" + state + "_EN")));
    }
}

TEST_F(SkinResourcesTest, TheDisabledPlayButtonIsGrey)
{
    EXPECT_LE(largestSpread(image("BTN_PLAY_DISABLED")), 16);
    // The measure tells colour apart: the usable button is far from grey.
    EXPECT_GE(largestSpread(image("BTN_PLAY_DEFAULT_EN")), 120);
}

TEST_F(SkinResourcesTest, PlayButtonsAreRoundAndTransparentOutside)
{
    for (const std::string name : {"BTN_PLAY_DEFAULT_FR", "BTN_PLAY_OVER_RU", "BTN_PLAY_DISABLED"}) {
        SCOPED_TRACE(name);
        const wxImage button = image(name);
        EXPECT_EQ(button.GetAlpha(0, 0), 0);
        EXPECT_EQ(button.GetAlpha(87, 84), 0);
        EXPECT_EQ(button.GetAlpha(44, 42), 255);
    }
}

struct FlagProbe {
    const char* name;
    int x;
    int y;
    wxColour expected;
};

// Points inside one band or emblem of a flag, away from its edges and the
// stars, with the colour a player expects there (the sheen and the shade
// change it a little).
const FlagProbe kFlagProbes[] = {
    {"FLAG_FR", 5, 9, wxColour(0, 85, 164)},    {"FLAG_FR", 21, 9, wxColour(239, 65, 53)},
    {"FLAG_IT", 5, 9, wxColour(0, 146, 70)},    {"FLAG_IT", 21, 9, wxColour(206, 43, 55)},
    {"FLAG_DE", 13, 9, wxColour(221, 0, 0)},    {"FLAG_DE", 13, 15, wxColour(255, 206, 0)},
    {"FLAG_NL", 13, 9, wxColour(255, 255, 255)}, {"FLAG_NL", 13, 15, wxColour(33, 70, 139)},
    {"FLAG_RU", 13, 9, wxColour(0, 57, 166)},   {"FLAG_RU", 13, 15, wxColour(213, 43, 30)},
    {"FLAG_JP", 13, 9, wxColour(188, 0, 45)},   {"FLAG_JP", 3, 9, wxColour(255, 255, 255)},
    {"FLAG_BR", 2, 9, wxColour(0, 156, 59)},    {"FLAG_BR", 13, 11, wxColour(0, 39, 118)},
    {"FLAG_PT", 3, 9, wxColour(4, 106, 56)},    {"FLAG_PT", 20, 9, wxColour(218, 41, 28)},
    {"FLAG_ES", 20, 9, wxColour(241, 191, 0)},  {"FLAG_UK", 13, 9, wxColour(200, 16, 46)},
    {"FLAG_US", 20, 16, wxColour(178, 34, 52)}, {"FLAG_US", 10, 7, wxColour(60, 59, 110)},
};

TEST_F(SkinResourcesTest, FlagsShowTheirCountrysColours)
{
    for (const FlagProbe& probe : kFlagProbes) {
        SCOPED_TRACE(testing::Message() << probe.name << " at " << probe.x << "," << probe.y);
        const wxImage flag = image(probe.name);
        ASSERT_TRUE(flag.IsOk());
        EXPECT_TRUE(near(pixelAt(flag, probe.x, probe.y), probe.expected, 48))
            << pixelAt(flag, probe.x, probe.y).GetAsString(wxC2S_CSS_SYNTAX);
    }
}

// The skin generator as the build runs it.
std::optional<int> runGenerator(const std::vector<std::string>& arguments)
{
    test::ChildProcess generator(VANTOR_SKIN_GENERATOR_PATH, arguments, {});
    generator.closeInput();
    return generator.wait(std::chrono::seconds(60));
}

TEST(SkinGeneratorTest, DrawsTheSameBytesOnEveryRunAndTheProgramHoldsThem)
{
    test::TestSandbox sandbox;
    ASSERT_EQ(runGenerator({(sandbox / "first").string()}), 0);
    ASSERT_EQ(runGenerator({(sandbox / "second").string(), "--contact-sheet",
                            (test::artifactsDirectory() / "skin-contact-sheet.png").string()}),
              0);
    const auto first = test::treeSnapshot(sandbox / "first");
    EXPECT_EQ(first, test::treeSnapshot(sandbox / "second"));

    std::map<std::string, std::string> embedded;
    for (const EmbeddedSkinFile& file : embeddedSkinFiles()) {
        embedded[std::string(file.path)] = std::string(reinterpret_cast<const char*>(file.data), file.size);
        // Folders as treeSnapshot lists them.
        embedded[std::string(file.path.substr(0, file.path.find('/')))] = "/";
    }
    EXPECT_TRUE(embedded == first) << "the program holds other files than the generator writes";
}

TEST(SkinGeneratorTest, RefusesAMissingOutputFolder)
{
    EXPECT_EQ(runGenerator({}), 2);
    EXPECT_EQ(runGenerator({"--contact-sheet"}), 2);
}

TEST(SkinGeneratorTest, FailsClearlyWhenItCannotWrite)
{
    test::TestSandbox sandbox;
    const auto blocker = sandbox.writeFile("file", "not a folder");
    EXPECT_EQ(runGenerator({(blocker / "skin").string()}), 1);
}

} // namespace
} // namespace Vantor
