/*
 * Checks the in-memory model of published patches: components are registered by name, each owns a
 * list of patches from one version to another, and each patch adds up the sizes of its archives. A
 * component has to be registered before its patches. Repeating a registration hands back the
 * object already there, while a conflicting one is refused, logged as an error and leaves the
 * earlier state alone. The tests therefore check return values, captured error messages and the
 * state left behind together.
 */
#include "update/PatchDefinition.h"

#include "core/TextConversion.h"

#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Vantor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class PatchDefinitionTest : public ::testing::Test {
protected:
    // The log lies inside the sandbox, so the sandbox has to be declared, and thus built, first.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
};

TEST_F(PatchDefinitionTest, ASecondWayFromOneVersionIsRefused)
{
    ComponentPatchDefinitionList list(L"base", false, {});
    const auto first = list.registerPatch(Version(L"1.0"), Version(L"1.1"), 0);
    const auto second = list.registerPatch(Version(L"1.1"), Version(L"1.2"), 0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // A version can have one way out. 1.0 already leads to 1.1, so a patch from 1.0 to 1.3 is
    // refused, and the 1.1 in the message is the version that 1.0 already leads to.
    EXPECT_FALSE(list.registerPatch(Version(L"1.0"), Version(L"1.3"), 0));
    EXPECT_THAT(log.messages("ERROR"),
                ElementsAre("Error in patches list for component base : current version is '1.1', but trying to "
                            "register a patch from '1.0' to '1.3'"));
    EXPECT_THAT(list.patches(), ElementsAre(first, second));
}

TEST_F(PatchDefinitionTest, PatchesComeInVersionOrderWhateverTheRegistrationOrder)
{
    ComponentPatchDefinitionList list(L"base", false, {});
    // The starting versions differ but share the target 2.0, which is allowed.
    for (const wchar_t* from : {L"1.10", L"1.2", L"empty", L"1.9.1", L"1.9"})
        ASSERT_TRUE(list.registerPatch(Version(from), Version(L"2.0"), 0));
    std::vector<std::wstring> order;
    for (const auto& patch : list.patches())
        order.push_back(patch->fromVersion().toString());
    // Version parts compare as numbers, so 1.10 comes after 1.9.1, where text order would put it
    // before 1.2. The word "empty" reads as 0.0 and sorts first.
    EXPECT_THAT(order, ElementsAre(L"0.0", L"1.2", L"1.9", L"1.9.1", L"1.10"));
}

TEST_F(PatchDefinitionTest, RegisteringTheSameVersionsAgainGivesTheSamePatch)
{
    ComponentPatchDefinitionList list(L"base", false, {});
    const auto first = list.registerPatch(Version(L"1.0"), Version(L"1.1"), 500);
    // The same pair of versions is no conflict, but the new size is dropped: 500 stays and 900 is
    // ignored.
    EXPECT_EQ(list.registerPatch(Version(L"1.0"), Version(L"1.1"), 900), first);
    EXPECT_EQ(first->v2Size(), 500u);
    EXPECT_EQ(first->componentName(), L"base");
    EXPECT_THAT(list.patches(), ElementsAre(first));
}

TEST_F(PatchDefinitionTest, ArchivesAddUpIntoThePatchTotals)
{
    ComponentPatchDefinition patch(L"base", Version(L"1.0"), Version(L"1.1"), 0);
    PatchArchive archive;
    archive.size = 7;
    archive.uncompressedSize = 25;
    patch.addArchive(archive);
    // The weights fit a tenth of each uncompressed size, rounded down: 25 gives 2.
    EXPECT_EQ(patch.installWeight(), 2);
    archive.size = 13;
    archive.uncompressedSize = 1009;
    patch.addArchive(archive);
    // 1009 adds 100, which makes 102. Rounding the sum of 1034 once would give 103 instead, so the
    // order of adding and rounding matters.
    EXPECT_EQ(patch.installWeight(), 102) << "each archive's share is rounded down on its own";
    EXPECT_EQ(patch.downloadSize(), 20u);
    EXPECT_EQ(patch.uncompressedSize(), 1034u);
    EXPECT_EQ(patch.archives().size(), 2u);
}

TEST_F(PatchDefinitionTest, AComponentRegisteredAgainKeepsItsFirstList)
{
    PatchDefinition definition;
    ASSERT_TRUE(definition.registerComponent(L"base", true, true, L"lang=fr"));
    const auto list = definition.getComponentPatchList(L"base");

    // The optional flag is the same as before, so the call succeeds, yet the missing condition
    // does not replace lang=fr; the language check at the end of the test relies on that.
    EXPECT_TRUE(definition.registerComponent(L"base", true, false, L""));
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
    // A different optional flag is a conflict, and this is the call that gets logged.
    EXPECT_FALSE(definition.registerComponent(L"base", false, false, L""));
    EXPECT_THAT(log.messages("ERROR"),
                ElementsAre("Unable to register component base with installationOptional = false : conflict with "
                            "previous register"));

    EXPECT_EQ(definition.getComponentPatchList(L"base"), list);
    EXPECT_TRUE(list->isInstallationOptional());
    EXPECT_THAT(list->languages(), ElementsAre(i18n::LANG_FR));
}

TEST_F(PatchDefinitionTest, APatchNeedsARegisteredComponent)
{
    PatchDefinition definition;
    // Registering a patch does not create its component on the way; the call returns nothing and
    // the error names the component.
    EXPECT_FALSE(definition.registerComponentPatch(L"music", Version(L"1.0"), Version(L"1.1"), 0));
    EXPECT_THAT(log.messages("ERROR"),
                ElementsAre("Unable to register a component patch for a component that has not been registered : music"));

    ASSERT_TRUE(definition.registerComponent(L"music", false, false, L""));
    const auto patch = definition.registerComponentPatch(L"music", Version(L"1.0"), Version(L"1.1"), 42);
    ASSERT_TRUE(patch);
    EXPECT_THAT(definition.getComponentPatchList(L"music")->patches(), ElementsAre(patch));
    EXPECT_FALSE(definition.getComponentPatchList(L"Music")) << "names are case-sensitive";
}

TEST_F(PatchDefinitionTest, LanguagesOfAComponentFollowItsCondition)
{
    // hasCondition is separate from the text because an absent condition and an empty one differ:
    // the first means no language limit and no error, the second is malformed.
    struct Case {
        bool hasCondition;
        const wchar_t* condition;
        std::vector<i18n::Language> languages;
        bool malformed;
    };
    // With hasCondition false the text is ignored, even a valid lang=fr. Quotes around the value
    // are accepted. Parentheses, a second comparison joined by && and a missing value are
    // malformed.
    const std::vector<Case> cases{
        {false, L"", {}, false},
        {false, L"lang=fr", {}, false},
        {true, L"lang=fr", {i18n::LANG_FR}, false},
        {true, L"lang!='fr'",
         {i18n::LANG_EN, i18n::LANG_ES, i18n::LANG_DE, i18n::LANG_IT, i18n::LANG_PT, i18n::LANG_JA, i18n::LANG_NL,
          i18n::LANG_RU},
         false},
        {true, L"lang>fr", {i18n::LANG_EN, i18n::LANG_ES, i18n::LANG_DE}, false},
        {true, L"", {}, true},
        {true, L"(lang=fr)", {}, true},
        {true, L"lang=fr&&lang=de", {}, true},
        {true, L"lang=", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.condition)));
        // Each case gets a log of its own, so an error from an earlier row cannot satisfy or spoil
        // the check of a later one.
        test::TestSandbox caseSandbox;
        test::LogCapture caseLog(caseSandbox / "vantor.log");
        PatchDefinition definition;
        // A malformed condition does not fail the registration: the component is there, with an
        // empty language list and one logged error.
        EXPECT_TRUE(definition.registerComponent(L"base", false, c.hasCondition, c.condition));
        EXPECT_EQ(definition.getComponentPatchList(L"base")->languages(), c.languages);
        if (c.malformed)
            EXPECT_THAT(caseLog.messages("ERROR"),
                        ElementsAre("Component base : Malformed condidion " + wideToUtf8(c.condition)));
        else
            EXPECT_THAT(caseLog.messages("ERROR"), IsEmpty());
    }
}

TEST_F(PatchDefinitionTest, TranslationsOfComponentNames)
{
    PatchDefinition definition;
    // Looking up translations does not create them; registering does, and a second registration
    // returns the same object.
    EXPECT_FALSE(definition.getNameTranslations(L"base"));
    const auto names = definition.registerNameTranslations(L"base");
    ASSERT_TRUE(names);
    EXPECT_EQ(definition.registerNameTranslations(L"base"), names);
    EXPECT_EQ(definition.getNameTranslations(L"base"), names);

    // Unknown and empty language codes are refused, and the refusal leaves the object usable for
    // the calls that follow.
    EXPECT_FALSE(names->addTranslation(L"xx", L"Unknown"));
    EXPECT_FALSE(names->addTranslation(L"", L"Nothing"));
    EXPECT_TRUE(names->addTranslation(L"fr", L"Premier"));
    EXPECT_TRUE(names->addTranslation(L"fr", L"Base"));
    EXPECT_TRUE(names->addTranslation(L"de", L"Basis"));
    EXPECT_EQ(names->translate(i18n::LANG_FR, L"base"), L"Base") << "a later text replaces an earlier one";
    EXPECT_EQ(names->translate(i18n::LANG_DE, L"base"), L"Basis");
    // English was not added, so translate returns its second argument, the untranslated name.
    EXPECT_EQ(names->translate(i18n::LANG_EN, L"base"), L"base");
}

TEST_F(PatchDefinitionTest, ComponentNamesInNameOrder)
{
    PatchDefinition definition;
    for (const wchar_t* name : {L"music", L"base", L"Voices", L"extra"})
        ASSERT_TRUE(definition.registerComponent(name, false, false, L""));
    // Names sort by character code, which puts the capital V of Voices before every lowercase
    // name.
    EXPECT_THAT(definition.componentNames(), ElementsAre(L"Voices", L"base", L"extra", L"music"));
}

} // namespace
