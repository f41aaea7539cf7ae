/*
 * Builds small XML update documents from nested string helpers, runs them through
 * PatchDefinitionParser and checks both the PatchDefinition that comes back and the lines logged
 * on the way. The helpers nest as the format does: archives go into a patch, patches into a
 * component, components into a version 1.1 or 1.2 document, and parse() widens the text and hands
 * it to a new parser. An empty pointer means the document was refused. Tests that compare whole
 * lists of log messages over many documents open a log capture for each document, while the others
 * share the one in the fixture. The last tests run parsing on a boost thread with an interruption
 * pending, and call the Base64 decoder directly.
 */
#include "update/parsers/PatchDefinitionParser.h"

#include "update/PatchDefinition.h"
#include "update/parsers/PatchDefinitionV3Parser.h"
#include "update/parsers/XmlHelpers.h"

#include "core/TextConversion.h"
#include "support/LogCapture.h"
#include "support/TestSandbox.h"

#include <vantor/BuildSettings.h>

#include <boost/thread/thread.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <future>
#include <limits>

using namespace Vantor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Taken from the build settings, so the default documents carry a binary for whichever platform
// the tests are built on. kUpdater concatenates this string, so it has to be defined first:
// globals in one source file are initialized in order of definition.
const std::string kSystem = VANTOR_SYSTEM_NAME;
const std::string kUpdater = "<updater><binaries><binary os='" + kSystem +
                             "' version='2.14' url='http://dl.example/vantor.exe'/></binaries></updater>";

// Format 1.1 keeps components straight under game. The updater text comes second in the parameter
// list although it comes first in the document, so that a test can usually leave it out. Arguments
// are pasted in as raw XML without escaping, which also lets a test pass broken content.
std::string v11(const std::string& components, const std::string& updater = kUpdater)
{
    return "<update version='1.1'>" + updater + "<game><version>1.5</version><components>" + components +
           "</components></game></update>";
}

// Format 1.2 names a component in two places: under meta with its translations, and under updates
// with its patches. The two arguments fill those places separately, so a test has to use the same
// name in both if they should describe one component.
std::string v12(const std::string& metaComponents, const std::string& updates, const std::string& updater = kUpdater)
{
    return "<update version='1.2'>" + updater + "<project><version>1.5</version><meta><components>" +
           metaComponents + "</components></meta><updates>" + updates + "</updates></project></update>";
}

// Tests count on the fixed sizes: a patch with two of these archives must report 200 to download
// and 500 uncompressed. Changing 100 or 250 here changes those expected totals. An empty paths
// argument gives an archive without any path, which is accepted.
std::string archive(const std::string& attributes = "", const std::string& paths = "<path>p/a.zip</path>")
{
    return "<file crc='0A1B2C3D' size='100' uncompressedSize='250' entries='3' " + attributes + ">" + paths +
           "</file>";
}

// The default for files is evaluated on each call and adds one archive. Passing an empty string
// gives a patch without archives, which is valid too.
std::string patch(const std::string& versions = "v1='1.0' v2='1.1'", const std::string& files = archive())
{
    return "<patch " + versions + ">" + files + "</patch>";
}

std::string component(const std::string& attributes = "name='base' optional='false'",
                      const std::string& patches = patch())
{
    return "<component " + attributes + ">" + patches + "</component>";
}

// The system given here decides which updater binary is chosen and which archives are kept. With
// the default it matches kUpdater, so a test needs to pass a system only when it brings its own
// list of binaries.
std::shared_ptr<PatchDefinition> parse(const std::string& utf8, const std::string& system = kSystem)
{
    return PatchDefinitionParser(system).parse(utf8ToWide(utf8));
}

class PatchDefinitionParserTest : public ::testing::Test {
protected:
    // Must stay above log: members are constructed in order of declaration and the log path is
    // built from the sandbox. Destruction runs the other way round, so the capture ends before the
    // sandbox does.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
};

TEST_F(PatchDefinitionParserTest, ReadsEverythingOfAFormat11File)
{
    // The XML declaration and the comment ahead of the root check that neither hides the update
    // element. The second archive names this system and has no path, and the second patch has no
    // archive, so optional parts are seen both present and absent.
    const auto definition = parse(
        "<?xml version='1.0' encoding='UTF-8'?>\n<!-- published -->\n" +
        v11(component("name='base' optional='false'",
                      patch("v1='1.0' v2='1.1' v2Size='123456789012'",
                            archive("", "<path>p/base_1.0.zip</path><path>http://mirror.example/base_1.0.zip</path>") +
                                archive("os='" + kSystem + "'", "")) +
                          patch("v1='1.1' v2='1.2'", "")) +
            component("name='music' optional='true' condition='  lang = fr '", "")));

    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->gameVersion(), Version(L"1.5"));
    EXPECT_EQ(definition->updaterVersion(), Version(L"2.14"));
    EXPECT_EQ(definition->updaterUrl(), L"http://dl.example/vantor.exe");
    EXPECT_THAT(definition->componentNames(), ElementsAre(L"base", L"music"));

    const auto base = definition->getComponentPatchList(L"base");
    ASSERT_TRUE(base);
    EXPECT_FALSE(base->isInstallationOptional());
    EXPECT_THAT(base->languages(), IsEmpty());
    const auto patches = base->patches();
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0]->fromVersion(), Version(L"1.0"));
    EXPECT_EQ(patches[0]->toVersion(), Version(L"1.1"));
    // 123456789012 is larger than 4294967295, so this passes only if v2Size is read and kept as a
    // 64-bit number.
    EXPECT_EQ(patches[0]->v2Size(), 123456789012u);
    // Both archives count, the one without os and the one naming this system: 2 x 100 = 200 and 2
    // x 250 = 500. The expected install weight is a tenth of the uncompressed total.
    EXPECT_EQ(patches[0]->downloadSize(), 200u);
    EXPECT_EQ(patches[0]->uncompressedSize(), 500u);
    EXPECT_EQ(patches[0]->installWeight(), 50);
    ASSERT_EQ(patches[0]->archives().size(), 2u);
    const PatchArchive& first = patches[0]->archives()[0];
    EXPECT_EQ(first.crc, 0x0A1B2C3Du);
    EXPECT_EQ(first.size, 100u);
    EXPECT_EQ(first.uncompressedSize, 250u);
    EXPECT_EQ(first.entries, 3u);
    EXPECT_THAT(first.paths, ElementsAre(L"p/base_1.0.zip", L"http://mirror.example/base_1.0.zip"));
    EXPECT_THAT(patches[0]->archives()[1].paths, IsEmpty());
    EXPECT_EQ(patches[1]->v2Size(), 0u) << "v2Size defaults to 0";
    EXPECT_THAT(patches[1]->archives(), IsEmpty());

    const auto music = definition->getComponentPatchList(L"music");
    ASSERT_TRUE(music);
    EXPECT_TRUE(music->isInstallationOptional());
    EXPECT_THAT(music->languages(), ElementsAre(i18n::LANG_FR)) << "the condition is trimmed";
    // The 1.1 document holds no translations, so the lookup gives an empty pointer even for a
    // component that is registered.
    EXPECT_FALSE(definition->getNameTranslations(L"base"));

    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
    // The level is matched as five characters, so the space after WARN belongs to the key.
    EXPECT_THAT(log.messages("WARN "), IsEmpty()) << "absent optional attributes are not worth a warning";
}

TEST_F(PatchDefinitionParserTest, ReadsEverythingOfAFormat12File)
{
    // The first translation is broken up by a line break and spaces, which the Base64 decoding has
    // to skip. The decoded bytes are then read as UTF-8, as the accented and Japanese results
    // below show.
    const auto definition =
        parse(v12("<component name='base'><tr lang='fr' translation='RG9u\n bsOp ZXM='/>"
                  "<tr lang='de' translation='QmFzaXNkYXRlbg=='/></component>"
                  "<component name='extra'><tr lang='ja' translation='5Z+65pys'/></component>",
                  component() + component("name='extra' optional='TRUE' condition='lang!=fr'", "")));

    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->gameVersion(), Version(L"1.5"));
    EXPECT_EQ(definition->updaterVersion(), Version(L"2.14"));
    EXPECT_THAT(definition->componentNames(), ElementsAre(L"base", L"extra"));
    ASSERT_EQ(definition->getComponentPatchList(L"base")->patches().size(), 1u);
    EXPECT_TRUE(definition->getComponentPatchList(L"extra")->isInstallationOptional());
    // A negated condition is kept as the list of languages that remain once French is taken out,
    // eight here. Adding a language to the i18n set changes this count.
    EXPECT_EQ(definition->getComponentPatchList(L"extra")->languages().size(), 8u);

    const auto base = definition->getNameTranslations(L"base");
    ASSERT_TRUE(base);
    // The second argument of translate() is the fallback. With "?" a missing translation shows up
    // as a failure, while the English lookup below has no text in the document and so returns the
    // fallback it was given.
    EXPECT_EQ(base->translate(i18n::LANG_FR, L"?"), L"Donn\u00E9es");
    EXPECT_EQ(base->translate(i18n::LANG_DE, L"?"), L"Basisdaten");
    EXPECT_EQ(base->translate(i18n::LANG_EN, L"base"), L"base");
    EXPECT_EQ(definition->getNameTranslations(L"extra")->translate(i18n::LANG_JA, L"?"), L"\u57FA\u672C");
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
}

// Each document is one mistake; the parse must give nothing and say why.
TEST_F(PatchDefinitionParserTest, EveryStructuralErrorGivesNoDefinitionAndItsLogLine)
{
    // Errors are compared as a complete, ordered list, so an additional message fails the case as
    // well. An empty list means that the refusal is reported by the warning alone.
    struct Case {
        const char* what;
        std::string document;
        std::vector<std::string> errors;
        std::string warning; // empty: none expected
    };
    // The binary sits directly under updater, without the binaries element around it, so the
    // lookup fails before the system name matters.
    const std::string noBinaries = "<updater><binary os='" + kSystem + "' version='2' url='u'/></updater>";
    const std::string v11Game = "<game><version>1.5</version><components/></game>";
    const std::string v12Project =
        "<project><version>1.5</version><meta><components/></meta><updates/></project>";
    // Rows run from the root inwards, and each document is complete down to the place of its
    // mistake, so the parse reaches it. A required value that is present but unreadable gives the
    // same warning as a missing one: optional='yes', a size of 4294967296 (one more than 32 bits
    // hold), entries of -1 and the size '1e3'. In the row with two ways from one version, the
    // first patch moves the list to 1.1, so a further patch from 1.0 to 1.3 no longer continues
    // it.
    const std::vector<Case> cases{
        {"root is another element", "<updater version='1.1'/>", {"Malformed XML : root is not an 'update' element"}, ""},
        {"root without version", "<update/>", {"Malformed Xml : No version attribute in root node"},
         "Node 'update' has no attribute 'version'"},
        {"unknown format", "<update version='1.3'/>", {"Malformed Xml : Format 1.3 not supported"}, ""},
        {"1.1 without updater", "<update version='1.1'>" + v11Game + "</update>",
         {"Malformed XML : no UPDATER_ELEMENT"}, ""},
        {"1.1 without game", "<update version='1.1'>" + kUpdater + "</update>", {"Malformed XML : no GAME_ELEMENT"},
         ""},
        {"1.2 without updater", "<update version='1.2'>" + v12Project + "</update>",
         {"Malformed XML : no UPDATER_ELEMENT"}, ""},
        {"1.2 without project", "<update version='1.2'>" + kUpdater + v11Game + "</update>",
         {"Malformed XML : no PROJECT_ELEMENT"}, ""},
        {"updater without binaries", v11("", noBinaries),
         {"Malformed Xml : no 'binaries' child for element 'updater'"}, ""},
        {"no binary for the system",
         v11("", "<updater><binaries><binary os='Other' version='2' url='u'/></binaries></updater>"),
         {"Malformed Xml : no binary found for system " + kSystem}, ""},
        {"binary without version",
         v11("", "<updater><binaries><binary os='" + kSystem + "' url='u'/></binaries></updater>"), {},
         "Node 'binary' has no attribute 'version'"},
        {"binary without url",
         v11("", "<updater><binaries><binary os='" + kSystem + "' version='2'/></binaries></updater>"), {},
         "Node 'binary' has no attribute 'url'"},
        {"game without version", "<update version='1.1'>" + kUpdater + "<game><components/></game></update>",
         {"Malformed Xml : no 'version' child for element 'game'"}, ""},
        {"game without components", "<update version='1.1'>" + kUpdater + "<game><version>1</version></game></update>",
         {"Malformed Xml : no 'components' child for element 'game'"}, ""},
        {"project without version",
         "<update version='1.2'>" + kUpdater + "<project><meta><components/></meta><updates/></project></update>",
         {"Malformed Xml : no 'version' child for element 'project'"}, ""},
        {"project without meta",
         "<update version='1.2'>" + kUpdater + "<project><version>1</version><updates/></project></update>",
         {"Malformed Xml : no PROJECT_META_ELEMENT"}, ""},
        {"project without updates",
         "<update version='1.2'>" + kUpdater +
             "<project><version>1</version><meta><components/></meta></project></update>",
         {"Malformed Xml : no PROJECT_UPDATES_ELEMENT"}, ""},
        {"meta without components",
         "<update version='1.2'>" + kUpdater + "<project><version>1</version><meta/><updates/></project></update>",
         {"Malformed Xml : no PROJECT_META_COMPONENTS_ELEMENT"}, ""},
        {"meta component without name", v12("<component><tr lang='fr' translation='VGV4dGU='/></component>", ""),
         {"Malformed Xml : component doesn't have a name in META_COMPONENTS"},
         "Node 'component' has no attribute 'name'"},
        {"translation without language", v12("<component name='base'><tr translation='VGV4dGU='/></component>", ""),
         {"Malformed XML : unable to read language name for translation in component base"},
         "Node 'tr' has no attribute 'lang'"},
        {"translation without text", v12("<component name='base'><tr lang='fr'/></component>", ""),
         {"Malformed XML : unable to read translation in fr for component base"},
         "Node 'tr' has no attribute 'translation'"},
        {"component without name", v11(component("optional='false'")), {}, "Node 'component' has no attribute 'name'"},
        {"component without optional", v11(component("name='base'")), {},
         "Node 'component' has no attribute 'optional'"},
        {"optional neither true nor false", v11(component("name='base' optional='yes'")), {},
         "Node 'component' has no attribute 'optional'"},
        {"component registered twice, differently optional (1.2)",
         v12("", component() + component("name='base' optional='true'")),
         {"Unable to register component base with installationOptional = true : conflict with previous register",
          "Error while registering component base"},
         ""},
        {"patch without v1", v11(component("name='base' optional='false'", patch("v2='1.1'"))), {},
         "Node 'patch' has no attribute 'v1'"},
        {"patch without v2", v11(component("name='base' optional='false'", patch("v1='1.0'"))), {},
         "Node 'patch' has no attribute 'v2'"},
        {"two ways from one version",
         v11(component("name='base' optional='false'", patch("v1='1.0' v2='1.1'") + patch("v1='1.0' v2='1.3'"))),
         {"Error in patches list for component base : current version is '1.1', but trying to register a patch from "
          "'1.0' to '1.3'",
          "Unable to register componentPatchDefinition"},
         ""},
        {"file without crc",
         v11(component("name='base' optional='false'",
                       patch("v1='1.0' v2='1.1'", "<file size='1' uncompressedSize='1' entries='1'/>"))),
         {}, "Node 'file' has no attribute 'crc'"},
        {"file without size",
         v11(component("name='base' optional='false'",
                       patch("v1='1.0' v2='1.1'", "<file crc='1' uncompressedSize='1' entries='1'/>"))),
         {}, "Node 'file' has no attribute 'size'"},
        {"file without uncompressedSize",
         v11(component("name='base' optional='false'",
                       patch("v1='1.0' v2='1.1'", "<file crc='1' size='1' entries='1'/>"))),
         {}, "Node 'file' has no attribute 'uncompressedSize'"},
        {"file without entries",
         v11(component("name='base' optional='false'",
                       patch("v1='1.0' v2='1.1'", "<file crc='1' size='1' uncompressedSize='1'/>"))),
         {}, "Node 'file' has no attribute 'entries'"},
        {"size beyond 32 bits",
         v11(component("name='base' optional='false'",
                       patch("v1='1.0' v2='1.1'", "<file crc='1' size='4294967296' uncompressedSize='1' entries='1'/>"))),
         {}, "Node 'file' has no attribute 'size'"},
        {"negative entries",
         v11(component("name='base' optional='false'",
                       patch("v1='1.0' v2='1.1'", "<file crc='1' size='1' uncompressedSize='1' entries='-1'/>"))),
         {}, "Node 'file' has no attribute 'entries'"},
        {"uncompressedSize not a number",
         v11(component("name='base' optional='false'",
                       patch("v1='1.0' v2='1.1'", "<file crc='1' size='1' uncompressedSize='1e3' entries='1'/>"))),
         {}, "Node 'file' has no attribute 'uncompressedSize'"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sandbox and capture for each row keep the messages of earlier rows out of the
        // exact comparison below.
        test::TestSandbox caseSandbox;
        test::LogCapture caseLog(caseSandbox / "vantor.log");
        EXPECT_FALSE(parse(c.document));
        EXPECT_EQ(caseLog.messages("ERROR"), c.errors);
        if (c.warning.empty())
            EXPECT_THAT(caseLog.messages("WARN "), IsEmpty());
        else
            EXPECT_THAT(caseLog.messages("WARN "), ElementsAre(c.warning));
    }
}

TEST_F(PatchDefinitionParserTest, TextThatIsNotXmlGivesTheParserDescription)
{
    EXPECT_FALSE(parse("<update version='1.1'><updater>"));
    // Read before the loop below, whose failing parses log messages of their own and would upset
    // the count of two.
    const auto errors = log.messages("ERROR");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Unable to parse XML data ");
    // The second line is the XML library's own description. Only its presence is checked, because
    // its wording belongs to the library and may differ between releases.
    EXPECT_FALSE(errors[1].empty());

    for (const std::string text : {"", "plain text", "<update version='1.1'></game>"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse(text));
    }
}

TEST_F(PatchDefinitionParserTest, RootVersionIsComparedAsAVersion)
{
    // "1.10" is not "1.1": a number-wise comparison, not a prefix match.
    EXPECT_FALSE(parse("<update version='1.10'/>"));
    EXPECT_THAT(log.messages("ERROR"), ElementsAre("Malformed Xml : Format 1.10 not supported"));
    // Two more properties in one document: 1.1.0 equals 1.1, since a trailing zero part makes no
    // difference, and an unrelated element ahead of update is passed over rather than taken for
    // the root.
    EXPECT_TRUE(parse("<!-- lead --><other/><update version='1.1.0'>" + kUpdater +
                      "<game><version>1</version><components/></game></update>"))
        << "the first update element counts, wherever it is";
}

TEST_F(PatchDefinitionParserTest, TheUpdaterIsTheFirstBinaryOfTheSystemExactlyAsNamed)
{
    // The order matters. The lowercase entry comes first, so a comparison ignoring case would
    // return "lower" for Windows. The second Windows entry has the higher version, so picking the
    // newest would return "win2" instead of the first match.
    const std::string binaries = "<updater><binaries>"
                                 "<binary os='windows' version='1.0' url='lower'/>"
                                 "<binary os='MacOS' version='2.0' url='mac'/>"
                                 "<binary os='Windows' version='3.0' url='win'/>"
                                 "<binary os='Linux' version='4.0' url='linux'/>"
                                 "<binary os='Windows' version='5.0' url='win2'/>"
                                 "</binaries></updater>";
    struct Case {
        std::string system;
        std::wstring url;
    };
    for (const Case& c : {Case{"Windows", L"win"}, Case{"Linux", L"linux"}, Case{"MacOS", L"mac"}}) {
        SCOPED_TRACE(c.system);
        const auto definition = parse(v11("", binaries), c.system);
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->updaterUrl(), c.url);
    }

    EXPECT_FALSE(parse(v11("", "<updater><binaries><binary os='windows' version='1' url='u'/></binaries></updater>"),
                       "Windows"))
        << "the system name is case-sensitive";
}

TEST_F(PatchDefinitionParserTest, ByDefaultThePlatformOfThisBuildIsChosen)
{
    // Each url repeats its os value, so the url that comes back tells which entry was chosen.
    // parse() fills in kSystem here, so the build setting has to be one of these three names in
    // exactly this spelling, or no binary matches and there is no definition.
    const auto definition = parse(v11("",
                                      "<updater><binaries>"
                                      "<binary os='Windows' version='1' url='Windows'/>"
                                      "<binary os='Linux' version='1' url='Linux'/>"
                                      "<binary os='MacOS' version='1' url='MacOS'/>"
                                      "</binaries></updater>"));
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->updaterUrl(), utf8ToWide(VANTOR_SYSTEM_NAME));
}

TEST_F(PatchDefinitionParserTest, OptionalIsReadInAnyLetterCase)
{
    struct Case {
        const char* text;
        bool optional;
    };
    for (const Case& c : {Case{"TRUE", true}, Case{"True", true}, Case{"true", true}, Case{"FALSE", false},
                          Case{"fAlSe", false}}) {
        SCOPED_TRACE(c.text);
        const auto definition = parse(v11(component(std::string("name='base' optional='") + c.text + "'")));
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->getComponentPatchList(L"base")->isInstallationOptional(), c.optional);
    }
}

TEST_F(PatchDefinitionParserTest, ArchivesOfAnotherSystemAreSkippedSilently)
{
    // Has to differ from the system of the build, or the first archive would be kept and the
    // counts below would be three archives and 300 bytes.
    const std::string other = kSystem == "Windows" ? "Linux" : "Windows";
    const auto definition = parse(v11(component(
        "name='base' optional='false'",
        patch("v1='1.0' v2='1.1'",
              archive("os='" + other + "'", "<path>other.zip</path>") + archive("", "<path>any.zip</path>") +
                  archive("os='" + kSystem + "'", "<path>mine.zip</path>")))));
    ASSERT_TRUE(definition);
    const auto archives = definition->getComponentPatchList(L"base")->patches().at(0)->archives();
    // An archive without os fits any system, and one naming this system is kept. The remaining two
    // stay in document order, and the skipped one adds nothing to the download size, which is 2 x
    // 100.
    ASSERT_EQ(archives.size(), 2u);
    EXPECT_THAT(archives[0].paths, ElementsAre(L"any.zip"));
    EXPECT_THAT(archives[1].paths, ElementsAre(L"mine.zip"));
    EXPECT_EQ(definition->getComponentPatchList(L"base")->patches().at(0)->downloadSize(), 200u);
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());
    EXPECT_THAT(log.messages("WARN "), IsEmpty());
}

TEST_F(PatchDefinitionParserTest, CrcIsHexadecimalWithForeignCharactersAsZero)
{
    struct Case {
        const char* text;
        uint32_t crc;
    };
    // A character that is no hex digit still takes up a digit place, with value zero: "1g2" reads
    // as 1, 0, 2 and gives 0x102, and the x in "0x10" is just another zero. Only the last eight
    // digits count, so the leading 1 of "123456789" is shifted out and leaves 0x23456789. An empty
    // crc is accepted as 0, whereas a missing attribute stops the parse.
    for (const Case& c : {Case{"cbf43926", 0xCBF43926u}, Case{"CBF43926", 0xCBF43926u}, Case{"CbF43926", 0xCBF43926u},
                          Case{"ffffffff", 0xFFFFFFFFu}, Case{"xyz", 0u}, Case{"", 0u}, Case{"1g2", 0x102u},
                          Case{"0x10", 0x010u}, Case{"123456789", 0x23456789u}}) {
        SCOPED_TRACE(c.text);
        const auto definition = parse(v11(component(
            "name='base' optional='false'",
            patch("v1='1.0' v2='1.1'",
                  std::string("<file crc='") + c.text + "' size='1' uncompressedSize='1' entries='1'/>"))));
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->getComponentPatchList(L"base")->patches().at(0)->archives().at(0).crc, c.crc);
    }
}

TEST_F(PatchDefinitionParserTest, AnUnknownTranslationLanguageIsLoggedAndTheRestIsRead)
{
    // The unknown language costs only its own entry, unlike a tr element without a lang attribute,
    // which ends the parse. The message quotes the text already decoded, so decoding comes before
    // the language is registered.
    const auto definition = parse(v12("<component name='base'><tr lang='xx' translation='VGV4dGU='/>"
                                      "<tr lang='fr' translation='RG9ubsOpZXM='/></component>",
                                      component()));
    ASSERT_TRUE(definition);
    EXPECT_THAT(log.messages("ERROR"),
                ElementsAre("Error while registering translation 'Texte' in component base for language xx"));
    EXPECT_EQ(definition->getNameTranslations(L"base")->translate(i18n::LANG_FR, L"?"), L"Donn\u00E9es");
}

TEST_F(PatchDefinitionParserTest, PatchElementsWithTheSameVersionsShareOnePatch)
{
    // The repeated pair 1.0 to 1.1 comes after the list has moved on to 1.2, and is still joined
    // to the existing patch instead of being refused as a break in the chain. Only an equal v1 and
    // v2 allow this: the same v1 with another v2 is an error. The archives of both elements are
    // kept in document order, a.zip and then b.zip.
    const auto definition = parse(v11(component(
        "name='base' optional='false'",
        patch("v1='1.0' v2='1.1' v2Size='10'", archive("", "<path>a.zip</path>")) +
            patch("v1='1.1' v2='1.2'", archive("", "<path>c.zip</path>")) +
            patch("v1='1.0' v2='1.1' v2Size='20'", archive("", "<path>b.zip</path>")))));
    ASSERT_TRUE(definition);
    const auto patches = definition->getComponentPatchList(L"base")->patches();
    ASSERT_EQ(patches.size(), 2u);
    ASSERT_EQ(patches[0]->archives().size(), 2u);
    EXPECT_THAT(patches[0]->archives()[0].paths, ElementsAre(L"a.zip"));
    EXPECT_THAT(patches[0]->archives()[1].paths, ElementsAre(L"b.zip"));
    EXPECT_EQ(patches[0]->downloadSize(), 200u);
    EXPECT_EQ(patches[0]->v2Size(), 10u) << "the first v2Size stays";
}

TEST_F(PatchDefinitionParserTest, AnUnreadableV2SizeFallsBackToZeroWithAWarning)
{
    // 18446744073709551616 is 2^64, one more than the field can hold. As v2Size is optional, the
    // unreadable value becomes 0 with a warning and the patch stays, while the same problem in a
    // required size ends the parse. Leaving v2Size out gives 0 without a warning.
    const auto definition =
        parse(v11(component("name='base' optional='false'", patch("v1='1.0' v2='1.1' v2Size='18446744073709551616'"))));
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->getComponentPatchList(L"base")->patches().at(0)->v2Size(), 0u);
    EXPECT_THAT(log.messages("WARN "), ElementsAre("Node 'patch' has no attribute 'v2Size'"));

    // One less, 2^64 - 1, is the largest value that fits and has to come through unchanged.
    const auto largest =
        parse(v11(component("name='base' optional='false'", patch("v1='1.0' v2='1.1' v2Size='18446744073709551615'"))));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->getComponentPatchList(L"base")->patches().at(0)->v2Size(),
              std::numeric_limits<uint64_t>::max());
}

TEST_F(PatchDefinitionParserTest, ArchivesOfTwoGibibytesOrMoreWrapTheTotals)
{
    const auto definition = parse(v11(component(
        "name='base' optional='false'",
        patch("v1='1.0' v2='1.1'", "<file crc='1' size='4294967295' uncompressedSize='2147483648' entries='1'/>"))));
    ASSERT_TRUE(definition);
    // The archive keeps its unsigned size, but the totals add it as a signed 32-bit number.
    // 4294967295 becomes -1, which is all ones in 64 bits, and 2147483648 becomes -2147483648, or
    // 0xFFFFFFFF80000000. Sizes below 2147483648 are not changed by this. The weight does not
    // follow the negative total: 214748364 is a tenth of 2147483648 with the fraction cut off.
    const auto patch = definition->getComponentPatchList(L"base")->patches().at(0);
    EXPECT_EQ(patch->archives().at(0).size, 4294967295u);
    EXPECT_EQ(patch->downloadSize(), std::numeric_limits<uint64_t>::max()) << "4294967295 counts as -1";
    EXPECT_EQ(patch->uncompressedSize(), 0xFFFFFFFF80000000u);
    EXPECT_EQ(patch->installWeight(), 214748364);
}

TEST_F(PatchDefinitionParserTest, ConditionsOfComponents)
{
    struct Case {
        const char* condition;
        std::vector<i18n::Language> languages;
        std::vector<std::string> errors;
    };
    // Quotes around the language are accepted, and a blank condition means the same as none: no
    // languages and no message. A condition that can't be read also leaves the list empty but logs
    // one error, so the log is what tells the two apart. Messages are compared letter for letter.
    const std::vector<Case> cases{
        {" \t lang='fr' \n", {i18n::LANG_FR}, {}},
        {"   ", {}, {}},
        {"", {}, {}},
        {"lang=", {}, {"Component base : Malformed condidion lang="}},
        {"lang=fr&&lang=de", {}, {"Component base : Malformed condidion lang=fr&&lang=de"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        test::TestSandbox caseSandbox;
        test::LogCapture caseLog(caseSandbox / "vantor.log");
        const auto definition =
            parse(v11(component(std::string("name='base' optional='false' condition=\"") + c.condition + "\"")));
        ASSERT_TRUE(definition) << "a malformed condition does not stop the parse";
        EXPECT_EQ(definition->getComponentPatchList(L"base")->languages(), c.languages);
        EXPECT_EQ(caseLog.messages("ERROR"), c.errors);
    }
}

TEST_F(PatchDefinitionParserTest, TextOutsideAsciiSurvivesTheWayThroughUtf8)
{
    // The literals are split after \xA9 because a hex escape takes in as many hex digits as follow
    // it. The c of "cor" and the e of "es" would otherwise become part of the escape.
    const std::wstring document = utf8ToWide(
        v11(component("name='d\xC3\xA9" "cor' optional='false'",
                      patch("v1='1.0' v2='1.1'", archive("", "<path>patches/donn\xC3\xA9" "es \xE5\x9F\xBA.zip</path>")))));
    // Calls the parser without naming a system, so the choice of platform comes from its default
    // constructor. It has to agree with kSystem, the only binary in the document.
    const auto definition = PatchDefinitionParser().parse(document);
    ASSERT_TRUE(definition);
    const auto list = definition->getComponentPatchList(L"d\u00E9cor");
    ASSERT_TRUE(list);
    EXPECT_THAT(list->patches().at(0)->archives().at(0).paths, ElementsAre(L"patches/donn\u00E9es \u57FA.zip"));
}

// Runs fn on a boost thread whose interruption was requested before fn
// started, and tells whether fn left with boost::thread_interrupted.
template <class Fn>
bool leavesByInterruption(Fn fn)
{
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    bool interrupted = false;
    // The lambda uses the locals by reference, so the function must not return before the join. It
    // catches only the interruption; another exception from fn would leave the thread function and
    // end the process.
    boost::thread worker([&] {
        {
            // A wait that is no interruption point, so the request stays pending.
            boost::this_thread::disable_interruption keep;
            started.wait();
        }
        try {
            fn();
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    // The request has to come before the signal. The other way round, fn could run to its end
    // before being interrupted, and the result would depend on timing.
    worker.interrupt();
    go.set_value();
    // Besides keeping the captured locals alive, the join makes it valid to read interrupted
    // without a lock, as the worker has finished writing it.
    worker.join();
    return interrupted;
}

TEST_F(PatchDefinitionParserTest, AnInterruptedPlanningThreadStopsTheParse)
{
    const std::wstring format11 = utf8ToWide(v11(component()));
    const std::wstring format12 = utf8ToWide(v12("<component name='base'/>", component()));
    EXPECT_TRUE(leavesByInterruption([&] { PatchDefinitionParser().parse(format11); }));
    EXPECT_TRUE(leavesByInterruption([&] { PatchDefinitionParser().parse(format12); }));

    // Past the game or project level, each component is a stopping point too.
    tinyxml2::XMLDocument document;
    // The document owns its nodes, so it has to outlive project and the elements looked up from it
    // in the lambdas below.
    ASSERT_EQ(document.Parse(v12("<component name='base'/>", component()).c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* project = document.FirstChildElement("update")->FirstChildElement("project");
    PatchDefinition definition;
    // A whole parse would already stop further out and never get as far as the component loops, so
    // these are called directly on elements of the 1.2 document.
    EXPECT_TRUE(leavesByInterruption(
        [&] { PatchDefinitionV3Parser().parseComponents(project->FirstChildElement("updates"), definition); }));
    EXPECT_TRUE(leavesByInterruption(
        [&] { PatchDefinitionV3Parser().parseMetaComponents(project->FirstChildElement("meta"), definition); }));
    // Still empty although the updates element holds a component, so the interruption came before
    // that component was registered.
    EXPECT_THAT(definition.componentNames(), IsEmpty());

    // Without a request, the same calls run through.
    EXPECT_FALSE(leavesByInterruption([] {}));
}

TEST(PatchDefinitionXmlHelpersTest, Base64SkipsForeignCharactersAndDropsLeftoverBits)
{
    using PatchDefinitionXmlHelpers::decodeBase64;
    // Skipped characters take up no place, unlike in a crc: the space, the line break and the * in
    // the second input leave the result unchanged. Padding is not needed. "QQ" carries 12 bits,
    // 010000 010000, of which the first eight make 01000001, the letter A, and four are dropped. A
    // single "Q" has six bits, too few for a byte. The last two inputs cover + and /, the values
    // 62 and 63.
    EXPECT_EQ(decodeBase64("VGV4dGU="), "Texte");
    EXPECT_EQ(decodeBase64("VG V4\r\ndG*U"), "Texte");
    EXPECT_EQ(decodeBase64("QQ"), "A");
    EXPECT_EQ(decodeBase64("Q"), "");
    EXPECT_EQ(decodeBase64("////"), "\xFF\xFF\xFF");
    EXPECT_EQ(decodeBase64("+/+/"), "\xFB\xFF\xBF");
}

} // namespace
