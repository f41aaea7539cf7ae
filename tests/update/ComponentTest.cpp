/*
 * Checks how a Component tracks its installed version and the queue of patches that leads on from
 * it. registerPatch appends a patch that starts where the queue ends, and patchApplied removes the
 * first one and advances the current version; the potential version is the one reached once the
 * whole queue is applied. The size tests add up downloads, install weights and peak disk use over
 * that queue, including their behaviour when the arithmetic wraps.
 */
#include "update/Component.h"

#include "update/PatchDefinition.h"

#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using namespace Vantor;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// All bits set; sizeAt gives this for a version it has no size for.
constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();

// The archive is added only when one of its two sizes is given, so a patch made from versions
// alone has no archives.
std::shared_ptr<ComponentPatchDefinition> makePatch(const wchar_t* from, const wchar_t* to, uint64_t v2Size = 0,
                                                    uint32_t size = 0, uint32_t uncompressedSize = 0)
{
    auto patch = std::make_shared<ComponentPatchDefinition>(L"base", Version(from), Version(to), v2Size);
    if (size || uncompressedSize) {
        PatchArchive archive;
        archive.size = size;
        archive.uncompressedSize = uncompressedSize;
        patch->addArchive(archive);
    }
    return patch;
}

class ComponentTest : public ::testing::Test {
protected:
    // Declared before log, which opens its file inside it and is destroyed first.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
};

TEST_F(ComponentTest, ANewComponentIsActiveWithAnEmptyQueue)
{
    const Component component(L"base", Version(L"1.1"));
    EXPECT_TRUE(component.isActive());
    EXPECT_FALSE(component.isInstallationOptional());
    // With nothing queued, the potential version is simply the current one.
    EXPECT_EQ(component.potentialVersion(), Version(L"1.1"));
    EXPECT_THAT(component.queue(), IsEmpty());
    EXPECT_TRUE(Component().isActive());
}

TEST_F(ComponentTest, OnlyAPatchFromThePotentialVersionJoinsTheQueue)
{
    Component component(L"base", Version(L"1.1"));
    const auto next = makePatch(L"1.1", L"1.2");
    // Ends at the current version instead of starting from it, so it must be refused.
    const auto earlier = makePatch(L"1.0", L"1.1");

    EXPECT_FALSE(component.registerPatch(earlier));
    EXPECT_TRUE(component.registerPatch(next));
    EXPECT_FALSE(component.registerPatch(next)) << "1.1 is no longer where the queue ends";
    // Starts at 1.2, the queue's end, though the installed version is still 1.1. It moves the
    // potential version to 1.4 and leaves the current one alone.
    EXPECT_TRUE(component.registerPatch(makePatch(L"1.2", L"1.4")));

    EXPECT_EQ(component.currentVersion(), Version(L"1.1"));
    EXPECT_EQ(component.potentialVersion(), Version(L"1.4"));
    ASSERT_EQ(component.queue().size(), 2u);
    EXPECT_EQ(component.queue().front(), next);
    EXPECT_THAT(log.messages("ERROR"), IsEmpty()) << "refusals are silent";

    // A null patch is refused too, but unlike a patch that does not fit, it is logged as an error.
    EXPECT_FALSE(component.registerPatch(nullptr));
    EXPECT_THAT(log.messages("ERROR"), ElementsAre("Trying to register a null patch"));
}

TEST_F(ComponentTest, PatchAppliedAcceptsOnlyTheFirstQueuedPatch)
{
    Component component(L"base", Version(L"1.0"));
    const auto first = makePatch(L"1.0", L"1.1");
    const auto second = makePatch(L"1.1", L"1.2");
    ASSERT_TRUE(component.registerPatch(first));
    ASSERT_TRUE(component.registerPatch(second));

    // The middle entry has the same versions as the first queued patch but is another object, so
    // patches are matched by identity and not by content. Each refusal must leave the queue and
    // both versions as they were.
    for (const auto& wrong : {second, makePatch(L"1.0", L"1.1"), std::shared_ptr<ComponentPatchDefinition>()}) {
        EXPECT_FALSE(component.patchApplied(wrong));
        EXPECT_EQ(component.queue().size(), 2u);
        EXPECT_EQ(component.currentVersion(), Version(L"1.0"));
        EXPECT_EQ(component.potentialVersion(), Version(L"1.2"));
    }
    // One message for each of the three refusals, the null patch included.
    EXPECT_THAT(log.messages("ERROR"),
                ElementsAre("Error while notifying a patch application : patch applied is not the first available patch",
                            "Error while notifying a patch application : patch applied is not the first available patch",
                            "Error while notifying a patch application : patch applied is not the first available patch"));

    // Applying the first patch moves the current version to 1.1, while the potential version stays
    // at 1.2 because the second patch is still queued.
    EXPECT_TRUE(component.patchApplied(first));
    EXPECT_EQ(component.currentVersion(), Version(L"1.1"));
    EXPECT_EQ(component.potentialVersion(), Version(L"1.2"));
    EXPECT_THAT(component.queue(), ElementsAre(second));
    EXPECT_THAT(log.messages("INFO "), Contains("Patch applied to component 'base'. Version is now 1.1"));
}

TEST_F(ComponentTest, SetVersionForgetsTheQueue)
{
    Component component(L"base", Version(L"1.0"));
    ASSERT_TRUE(component.registerPatch(makePatch(L"1.0", L"1.1")));
    // The queued patch starts from 1.0 and cannot follow 2.0, so it is dropped and the potential
    // version falls back to the new current one.
    component.setVersion(Version(L"2.0"));
    EXPECT_EQ(component.currentVersion(), Version(L"2.0"));
    EXPECT_EQ(component.potentialVersion(), Version(L"2.0"));
    EXPECT_THAT(component.queue(), IsEmpty());
    // A patch from 2.0 fits only if the queue's end has moved with the version.
    EXPECT_TRUE(component.registerPatch(makePatch(L"2.0", L"2.1")));
}

TEST_F(ComponentTest, ACopyCarriesStateButNotWhatCameFromTheDefinitions)
{
    Component original(L"base", Version(L"1.0"));
    original.setActive(false);
    original.setInstallationOptional(true);
    const auto patch = makePatch(L"1.0", L"1.1");
    ASSERT_TRUE(original.registerPatch(patch));
    auto names = std::make_shared<NameTranslationMap>();
    ASSERT_TRUE(names->addTranslation(L"fr", L"Base"));
    original.setNameTranslations(names);
    original.setLanguages({i18n::LANG_FR});

    Component assigned(L"other");
    // The target gets names and languages of its own first, so the assignment must clear them and
    // not merely skip copying them.
    assigned.setNameTranslations(names);
    assigned.setLanguages({i18n::LANG_DE});
    assigned = original;

    const auto expectCopied = [&](const Component& c) {
        EXPECT_EQ(c.name(), L"base");
        EXPECT_FALSE(c.isActive());
        EXPECT_TRUE(c.isInstallationOptional());
        EXPECT_EQ(c.currentVersion(), Version(L"1.0"));
        EXPECT_EQ(c.potentialVersion(), Version(L"1.1"));
        // The copy's queue holds the same patch object, which matters because patchApplied
        // compares identity.
        EXPECT_THAT(c.queue(), ElementsAre(patch));
        EXPECT_FALSE(c.nameTranslations());
        EXPECT_THAT(c.languages(), IsEmpty());
        // Without translations the display name falls back to the component's plain name.
        EXPECT_EQ(c.displayName(i18n::LANG_FR), L"base");
    };
    // Assignment and copy construction are separate operations, so both are put through the same
    // checks.
    expectCopied(assigned);
    expectCopied(Component(original));
    // The source keeps its translations and languages; a language without a translation, here
    // German, shows the plain name.
    EXPECT_EQ(original.displayName(i18n::LANG_FR), L"Base");
    EXPECT_EQ(original.displayName(i18n::LANG_DE), L"base");
    EXPECT_TRUE(original.isAvailableFor(i18n::LANG_FR));
    EXPECT_FALSE(original.isAvailableFor(i18n::LANG_EN));
}

TEST_F(ComponentTest, SizesOfTheQueue)
{
    Component component(L"base");
    EXPECT_EQ(component.peakSize(), 0u);
    EXPECT_EQ(component.totalDownloadSize(), 0u);
    EXPECT_EQ(component.totalInstallWeight(), 0);

    // v2Size, download size, uncompressed size.
    ASSERT_TRUE(component.registerPatch(makePatch(L"empty", L"1.0", 1000, 300, 905)));
    ASSERT_TRUE(component.registerPatch(makePatch(L"1.0", L"1.1", 1100, 50, 2000)));
    ASSERT_TRUE(component.registerPatch(makePatch(L"1.1", L"1.2", 0, 10, 19)));
    EXPECT_EQ(component.totalDownloadSize(), 360u);
    // A tenth of the uncompressed size, rounded down for each patch: 905, 2000 and 19 give 90, 200
    // and 1. Rounding only the sum of 2924 would give 292 instead of 291.
    EXPECT_EQ(component.totalInstallWeight(), 90 + 200 + 1);

    struct Case {
        const wchar_t* version;
        uint64_t size;
    };
    // Each version's size is the one given by the patch that leads to it. "empty" counts as 0, and
    // 1.3, which no patch reaches, is unknown.
    for (const Case& c : {Case{L"empty", 0}, Case{L"1.0", 1000}, Case{L"1.1", 1100}, Case{L"1.2", 0},
                          Case{L"1.3", kUnknown}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.version)));
        EXPECT_EQ(component.sizeAt(Version(c.version)), c.size);
    }

    // From nothing installed: the second patch needs 50 + 1100 + 2000.
    EXPECT_EQ(component.peakSize(), 3150u);
}

TEST_F(ComponentTest, SizesWrapInsteadOfOverflowing)
{
    Component component(L"base", Version(L"1.0"));
    // An unknown current size is all ones: subtracting it wraps to + 1.
    ASSERT_TRUE(component.registerPatch(makePatch(L"1.0", L"1.1", 100, 10, 20)));
    // 100 + 10 + 20 = 130, and subtracting 2^64 - 1 in unsigned 64-bit arithmetic gives 131.
    EXPECT_EQ(component.peakSize(), 131u);

    Component heavy(L"heavy");
    for (int i = 0; i < 11; ++i) {
        // Each patch starts where the one before it ended, from "empty" to 1.1 and on to 1.11; a
        // gap would make registerPatch refuse it.
        const std::wstring from = i == 0 ? L"empty" : L"1." + std::to_wstring(i);
        ASSERT_TRUE(heavy.registerPatch(makePatch(from.c_str(), (L"1." + std::to_wstring(i + 1)).c_str(), 0,
                                                  0xFFFFFFFFu, 0xFFFFFFFFu)));
    }
    // Each patch weighs 4294967295 / 10 = 429496729. Eleven of them make 4724464019, which wraps
    // at 32 bits to 429496723.
    EXPECT_EQ(heavy.totalInstallWeight(), static_cast<int32_t>(11u * 429496729u));
    // A download size of 0xFFFFFFFF counts as -1 in the total, so eleven of them give 2^64 - 11
    // and not 47244640245.
    EXPECT_EQ(heavy.totalDownloadSize(), static_cast<uint64_t>(-11));
}

} // namespace
