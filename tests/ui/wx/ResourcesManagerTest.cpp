/*
 * Checks which face the shared interface font takes, that the font is built once, and what size
 * the game icon has once the skin is registered. The fixture resets the manager before and after a
 * test, since its state is static and would otherwise carry over. A test calls knowFaces before
 * its first font() call, so that the search runs against a fixed set of faces and leaves its
 * questions in asked.
 */
#include "ui/wx/ResourcesManager.h"

#include "ui/wx/SkinResources.h"

#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <wx/xrc/xmlres.h>

#include <set>
#include <string>
#include <vector>

namespace Vantor {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// A fresh resources manager whose face lookup knows only the given faces
// and remembers what it was asked, with the log captured.
class ResourcesManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ResourcesManager::reset(); }
    void TearDown() override
    {
        // The lookup set by knowFaces captures the fixture, so it is replaced here before the
        // fixture goes away; the static manager would otherwise hold a dangling pointer.
        ResourcesManager::setFaceLookupForTesting({});
        ResourcesManager::reset();
    }

    void knowFaces(std::set<std::string> faces)
    {
        ResourcesManager::setFaceLookupForTesting([this, faces = std::move(faces)](const wxString& face) {
            // The question is recorded before it is answered, so misses end up in the list as well
            // as the hit.
            asked.push_back(face.utf8_string());
            return faces.count(face.utf8_string()) != 0;
        });
    }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    std::vector<std::string> asked;
};

TEST_F(ResourcesManagerTest, WithoutAnyKnownFaceTheDefaultFaceAt10PointsIsUsed)
{
    knowFaces({});
    const wxFont& font = ResourcesManager::font();
    ASSERT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetPointSize(), 10);
    EXPECT_EQ(font.GetFaceName(), wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL).GetFaceName());
    EXPECT_THAT(asked, ElementsAre("Verdana", "Helvetica", "Tahoma", "DejaVu", "Arial", "FreeSans"));
    EXPECT_THAT(log.messages("DEBUG"), Contains("No valid font. Using default font."));
}

struct FaceCase {
    std::set<std::string> known;
    std::string chosen;
    std::vector<std::string> asked;
};

class ResourcesManagerFaceTest : public ResourcesManagerTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(ResourcesManagerFaceTest, TakesTheFirstKnownFaceOfTheListAndAsksNoFurther)
{
    knowFaces(GetParam().known);
    const wxFont& font = ResourcesManager::font();
    EXPECT_EQ(font.GetFaceName().utf8_string(), GetParam().chosen);
    EXPECT_EQ(font.GetPointSize(), 10);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_FALSE(font.GetUnderlined());
    EXPECT_EQ(asked, GetParam().asked);
    EXPECT_THAT(log.messages("DEBUG"), Not(Contains("No valid font. Using default font.")));
}

// The search order decides, not the order of the known set: with Arial and DejaVu known, DejaVu
// wins because it is asked fourth and Arial fifth. The chosen face also names the test, so it has
// to be unique among the cases.
INSTANTIATE_TEST_SUITE_P(
    Faces, ResourcesManagerFaceTest,
    ::testing::Values(FaceCase{{"Verdana", "FreeSans"}, "Verdana", {"Verdana"}},
                      FaceCase{{"Arial", "DejaVu"}, "DejaVu", {"Verdana", "Helvetica", "Tahoma", "DejaVu"}},
                      FaceCase{{"FreeSans"}, "FreeSans",
                               {"Verdana", "Helvetica", "Tahoma", "DejaVu", "Arial", "FreeSans"}}),
    [](const ::testing::TestParamInfo<FaceCase>& face) { return face.param.chosen; });

TEST_F(ResourcesManagerTest, TheFontIsMadeOnceAndKept)
{
    knowFaces({"Tahoma"});
    const wxFont* first = &ResourcesManager::font();
    const size_t askedOnce = asked.size();
    // The same address shows that the font object was kept, and the unchanged count below shows
    // that no second search ran.
    EXPECT_EQ(&ResourcesManager::font(), first);
    EXPECT_EQ(asked.size(), askedOnce);
}

TEST_F(ResourcesManagerTest, TheGameIconIsTheSkinsIconAt32Pixels)
{
    wxXmlResource::Get()->InitAllHandlers();
    ASSERT_TRUE(registerSkinResources());
    const wxIcon& icon = ResourcesManager::gameIcon();
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 32);
    EXPECT_EQ(icon.GetHeight(), 32);
    EXPECT_EQ(&ResourcesManager::gameIcon(), &icon);
}

} // namespace
} // namespace Vantor
