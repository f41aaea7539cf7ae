#include "core/AbstractUpdateErrorNotifier.h"

#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "net/NetDownloader.h"
#include "net/NetDownloaderFactory.h"
#include "net/NetTestFixture.h"
#include "support/TinyproxyServer.h"
#include "system/ProxySettings.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <curl/curl.h>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using namespace Vantor;
using Notifier = AbstractUpdateErrorNotifier;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const uint32_t kHelpPages[] = {1259, 1262, 1274, 1275, 1276, 1277, 1280, 1283};

// English, a Windows build, the network test page and the help pages on the
// fault server, which also serves the files to download.
class UpdateErrorNotifierTest : public test::NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        server.addFile("/check.txt", "ok");
        server.addFile("/patch.zip", "PK");
        for (const char* language : {"en", "fr"})
            for (uint32_t id : kHelpPages)
                server.addFile("/" + std::string(language) + "/faq/" + std::to_string(id), "help");
        Notifier::setHelpSiteForTesting(utf8ToWide(server.url("")));
        configure();
        i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
        Translator::fillTables();
    }

    void TearDown() override
    {
        Notifier::setHelpSiteForTesting(L"");
        NetTest::TearDown();
    }

    // Again after every LogCapture, which starts the properties afresh.
    void configure(bool testPageAnswers = true)
    {
        VantorConfiguration* configuration = VantorConfiguration::getInstance();
        configuration->setProperty(L"OS_NAME", L"WINDOWS");
        configuration->setProperty(L"TEST_NETWORK_URL",
                                   testPageAnswers ? url("/check.txt") : utf8ToWide(stoppedServerUrl()));
    }

    std::string stoppedServerUrl()
    {
        if (!stopped) {
            stopped.emplace();
            stopped->stop();
        }
        return stopped->url("/check.txt");
    }

    std::wstring helpPage(uint32_t id, const std::string& language = "en") const
    {
        return url("/" + language + "/faq/" + std::to_string(id));
    }

    std::optional<test::FaultServer> stopped;
};

std::wstring english(const char* key)
{
    return Translator::translate(i18n::LANG_EN, key);
}

std::wstring fileAccessText(const std::wstring& shown)
{
    return L"A game file cannot be accessed. Please check that the game is not already running.\nFile: " + shown;
}

std::string curlText(int code)
{
    return std::string("CURL error code [") + std::to_string(code) + "] " +
           curl_easy_strerror(static_cast<CURLcode>(code));
}

// The player's proxy, as the options dialog saves it.
void useProxy(bool enabled, uint16_t port)
{
    ProxySettings proxy;
    proxy.enabled = enabled;
    proxy.host = "127.0.0.1";
    proxy.port = port;
    proxy.type = ProxySettings::HTTP;
    ProxySettings::saveProxySettings(proxy);
}

TEST_F(UpdateErrorNotifierTest, ClassifiesRealDownloadFailures)
{
    // Not empty, so that the downloader cannot clear the way for its file.
    const fs::path directory = sandbox.writeFile("existing/inside", "x").parent_path();
    sandbox.writeFile("plain", "x");
    const std::string refused = stoppedServerUrl() + "/patch.zip";

    struct Case {
        const char* name;
        std::function<DownloadResult()> transfer;
        bool vantorFile;
        bool testPageAnswers;
        const char* key;
        uint32_t helpId;
        int32_t answers;
        std::function<std::vector<std::string>(const DownloadResult&)> errors;
    };
    auto get = [this](const std::string& pathAndQuery, const fs::path& output = {}) {
        const std::wstring target = output.empty() ? (sandbox / "out.zip").wstring() : output.wstring();
        const std::wstring address = pathAndQuery.rfind("http", 0) == 0 ? utf8ToWide(pathAndQuery) : url(pathAndQuery);
        return [address, target] { return NetDownloader().download(address, target, 0); };
    };
    auto httpError = [](const std::vector<std::string>& more) {
        return [more](const DownloadResult& result) {
            std::vector<std::string> lines{wideToUtf8(result.url) + " : Http error : " +
                                           std::to_string(result.httpCode)};
            lines.insert(lines.end(), more.begin(), more.end());
            return lines;
        };
    };
    auto lines = [](std::vector<std::string> expected) {
        return [expected](const DownloadResult&) { return expected; };
    };
    const std::string noTestPage = "Unable to load default test page. Probably a network problem";
    // The write callback refuses data (libcurl's code 23) when the
    // downloading thread is interrupted: the downloader acknowledges every
    // chunk otherwise, even one its file failed to take.
    server.addFile("/big.zip", test::randomBytes(300000));
    auto interruptedTransfer = [this] {
        struct FirstProgress : NetDownloaderListener {
            void onDownloadProgress(uint64_t, uint64_t, uint64_t, std::chrono::microseconds,
                                    std::chrono::microseconds) override
            {
                seen = true;
            }
            std::atomic<bool> seen{false};
        } listener;
        DownloadResult result;
        boost::thread worker([&] {
            result = NetDownloader(&listener).download(url("/big.zip?throttle_bps=100000"),
                                                       (sandbox / "big.zip").wstring(), 0);
        });
        EXPECT_TRUE(test::waitFor([&] { return listener.seen.load(); }, std::chrono::seconds(10)));
        worker.interrupt();
        worker.join();
        return result;
    };

    const Case cases[] = {
        {"patch missing, network fine", get("/missing.zip"), false, true, "I18N_NETWORK_NET_PROBLEM", 1280, 17,
         httpError({"URL Not found."})},
        {"updater missing, network fine", get("/missing.exe"), true, true, "I18N_UNSUPPORTED_VERSION", 1259, 19,
         httpError({"URL Not found."})},
        {"patch missing, test page down", get("/missing.zip"), false, false, "I18N_NETWORK_UNREACHABLE", 1283, 29,
         httpError({"URL Not found.", noTestPage})},
        {"updater missing, test page down", get("/missing.exe"), true, false, "I18N_NETWORK_UNREACHABLE", 1283, 29,
         httpError({"URL Not found.", noTestPage})},
        {"forbidden", get("/patch.zip?status=403"), false, true, "I18N_NETWORK_ERROR", 1262, 21, httpError({})},
        {"server error", get("/patch.zip?status=500"), false, true, "I18N_NETWORK_UNREACHABLE", 1283, 29,
         httpError({})},
        {"connection refused", get(refused), false, true, "I18N_NETWORK_UNREACHABLE", 1283, 29,
         lines({curlText(7)})},
        {"write callback refuses the data", interruptedTransfer, false, true, "I18N_CANT_ACCESS_FILE", 1274, 17,
         lines({curlText(23)})},
        {"output is a directory", get("/patch.zip", directory), false, true, "I18N_CANT_ACCESS_FILE", 1274, 17,
         lines({"DL_UNABLE_TO_OPEN_OUTPUT_STREAM"})},
        {"output below a file", get("/patch.zip", sandbox / "plain" / "out.zip"), false, true,
         "I18N_NETWORK_UNREACHABLE", 1283, 29, lines({"Unhandled DownloadError : 5 0 0"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DownloadResult result = c.transfer();
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        configure(c.testPageAnswers);
        const Notifier::FormattedError formatted = Notifier::formatDownloadError(result, c.vantorFile);
        EXPECT_EQ(formatted.text, english(c.key));
        EXPECT_EQ(formatted.helpUrl, helpPage(c.helpId));
        EXPECT_EQ(formatted.answers, c.answers);
        EXPECT_EQ(caseLog.messages("ERROR"), c.errors(result));
    }
}

// Codes and statuses that a test cannot provoke cheaply (a 60 s connect
// timeout) or at all (a transfer that "failed" with DL_OK).
TEST_F(UpdateErrorNotifierTest, ClassifiesResultsNoTransferHereProduces)
{
    struct Case {
        DownloadResult result;
        Notifier::DownloadErrorClass expected;
        std::string error;
    };
    const Case cases[] = {
        {{L"u", DL_NETWORK_ERROR, 28, 0}, Notifier::NETWORK_UNREACHABLE, curlText(28)},
        {{L"u", DL_NETWORK_ERROR, 6, 0}, Notifier::NETWORK_UNREACHABLE, curlText(6)},
        {{L"u", DL_HTTP_ERROR, 22, 407}, Notifier::ACCESS_REFUSED, "u : Http error : 407"},
        {{L"u", DL_OK, 0, 200}, Notifier::NETWORK_UNREACHABLE, "Unhandled DownloadError : 0 0 200"},
        {{L"u", DL_ALREADY_RUNNING, 0, 0}, Notifier::NETWORK_UNREACHABLE, "Unhandled DownloadError : 4 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        test::LogCapture caseLog(sandbox /
                                 (std::to_string(c.result.status) + "-" + std::to_string(c.result.curlCode) + ".log"));
        EXPECT_EQ(Notifier::classifyDownloadError(c.result, true), c.expected);
        EXPECT_THAT(caseLog.messages("ERROR"), ElementsAre(c.error));
    }
}

TEST_F(UpdateErrorNotifierTest, ProxyAskingForCredentialsOffersTheProxySettings)
{
    test::TinyproxyServer proxy(std::make_pair(std::string("joueur"), std::string("s3cret")));
    useProxy(true, proxy.port());
    const DownloadResult result =
        NetDownloaderFactory::standard()->create()->download(url("/patch.zip"), (sandbox / "out.zip").wstring(), 0);
    ASSERT_EQ(result.httpCode, 407);

    const Notifier::FormattedError formatted = Notifier::formatDownloadError(result, false);
    EXPECT_EQ(formatted.text, english("I18N_NETWORK_ERROR"));
    EXPECT_EQ(formatted.answers, Notifier::ANSWER_CANCEL | Notifier::ANSWER_PROXY | Notifier::ANSWER_HELP);
    // The help page is asked for through the same proxy, which refuses it too.
    EXPECT_EQ(formatted.helpUrl, L"");

    useProxy(false, proxy.port());
    EXPECT_EQ(Notifier::formatDownloadError(result, false).helpUrl, helpPage(1262));
}

TEST_F(UpdateErrorNotifierTest, FormatsDefinitionsLoadingFailures)
{
    const DownloadResult missingDefinitions =
        NetDownloader().download(url("/kelto2_1.0.5.xml"), (sandbox / "defs.xml").wstring(), 0);
    const DownloadResult nothingPublished =
        NetDownloader().download(url("/kelto2_0.0.xml"), (sandbox / "defs0.xml").wstring(), 0);
    const DownloadResult unused;

    struct Case {
        PatchDefinitionsLoadingResult loading;
        const DownloadResult& last;
        const char* key; // null: nothing to show
        uint32_t helpId;
        int32_t answers;
        std::vector<std::string> errors;
    };
    const std::string httpLine = wideToUtf8(missingDefinitions.url) + " : Http error : 404";
    const Case cases[] = {
        // The definitions name this updater's version: a 404 means it is no longer served.
        {LOADING_DOWNLOAD_ERROR, missingDefinitions, "I18N_UNSUPPORTED_VERSION", 1259, 19,
         {"Download error while loading patches definitions", httpLine, "URL Not found."}},
        // Nothing installed has no version to be too old: the server is at fault.
        {LOADING_NOTHING_PUBLISHED, nothingPublished, "I18N_NETWORK_NET_PROBLEM", 1280, 17,
         {"The update server has no definitions for an installation from nothing",
          wideToUtf8(nothingPublished.url) + " : Http error : 404", "URL Not found."}},
        {LOADING_PARSE_ERROR, unused, "I18N_NETWORK_NET_PROBLEM", 1280, 17,
         {"Parse error while loading patches definitions"}},
        {LOADING_INCONSISTENT, unused, "I18N_FILE_BAD_POST_CRC", 1277, 19, {"Potential versions consistency invalid"}},
        {LOADING_OK, unused, nullptr, 0, 0, {"Error not handled in formatPatchError : 0"}},
        // Where updates must be signed: what the publisher does not vouch for.
        {LOADING_NOT_SIGNED, unused, "I18N_UPDATE_NOT_SIGNED", 1280, 17, {}},
        {LOADING_BAD_SIGNATURE, unused, "I18N_UPDATE_BAD_SIGNATURE", 1280, 17, {}},
        {LOADING_SIGNED_FOR_ANOTHER_FILE, unused, "I18N_UPDATE_SIGNED_FOR_ANOTHER_FILE", 1280, 17, {}},
        {LOADING_OLDER_PUBLICATION, unused, "I18N_UPDATE_OLDER_PUBLICATION", 1280, 17, {}},
        {LOADING_EXPIRED_PUBLICATION, unused, "I18N_UPDATE_EXPIRED_PUBLICATION", 1280, 17, {}},
        {static_cast<PatchDefinitionsLoadingResult>(42), unused, nullptr, 0, 0,
         {"Error not handled in formatPatchError : 42"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loading);
        test::LogCapture caseLog(sandbox / ("loading-" + std::to_string(c.loading) + ".log"));
        configure();
        const Notifier::FormattedError formatted = Notifier::formatPatchError(c.loading, c.last);
        EXPECT_EQ(formatted.text, c.key ? english(c.key) : L"");
        EXPECT_EQ(formatted.helpUrl, c.key ? helpPage(c.helpId) : L"");
        EXPECT_EQ(formatted.answers, c.answers);
        EXPECT_EQ(caseLog.messages("ERROR"), c.errors);
        EXPECT_EQ(formatted.failedAddress, &c.last == &unused ? L"" : c.last.url);
    }
}

// The address a person is shown names the server and the file, never the
// credentials in it, and cannot move a terminal's cursor.
TEST(ShownAddressTest, DropsCredentialsAndEscapesControlCharacters)
{
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"http://127.0.0.1:8080/games/kelto2/updater/1.2/kelto2_0.0.xml",
         L"http://127.0.0.1:8080/games/kelto2/updater/1.2/kelto2_0.0.xml"},
        {L"http://player:s3cret@cdn.example/patch.zip?x=1", L"http://cdn.example/patch.zip?x=1"},
        {L"https://token@cdn.example/patch.zip", L"https://cdn.example/patch.zip"},
        {L"not an address\x1b[2J", L"not an address\\x1B[2J"},
    };
    for (const auto& [address, shown] : cases)
        EXPECT_EQ(Notifier::shownAddress(address), shown) << wideToUtf8(address);
}

struct StrangeError : AbstractUpdateError {
    using AbstractUpdateError::operator=;
    StrangeError()
        : AbstractUpdateError(42)
    {
    }
};

TEST_F(UpdateErrorNotifierTest, FormatsEveryKindOfError)
{
    // A download error that took a missing-file error's kind by assignment
    // holds no file: it must not be read as one.
    auto impostor = std::make_shared<DownloadUpdateError>(DownloadResult{}, L"u", L"f", 0, false);
    static_cast<AbstractUpdateError&>(*impostor) = MissingFileUpdateError(L"data/forest.pak");
    ASSERT_EQ(impostor->kind(), MissingFileUpdateError::KIND);

    const std::wstring path = L"data/maps/forest.pak";
    const std::wstring manifest = L"_vantor/patches/1.0.5/manifest.xml";
    const std::wstring crcText = english("I18N_FILE_BAD_POST_CRC");
    struct Case {
        const char* name;
        std::shared_ptr<const AbstractUpdateError> error;
        std::wstring text;
        std::optional<uint32_t> helpId;
        int32_t answers;
        std::vector<std::string> errors;
        std::vector<std::string> debugs;
    };
    const Case cases[] = {
        {"updater gone", std::make_shared<DownloadUpdateError>(DownloadResult{url("/v.exe"), DL_HTTP_ERROR, 22, 404},
                                                               url("/v.exe"), L"Vantor.exe", 0, true),
         english("I18N_UNSUPPORTED_VERSION"), 1259, 19,
         {wideToUtf8(url("/v.exe")) + " : Http error : 404", "URL Not found."}, {}},
        {"unflatting", std::make_shared<UnflattingUpdateError>(L"_vantor/tmp/patch_1.0.5.zip", L"game"),
         fileAccessText(L"patch_1.0.5.zip"), 1274, 17, {"Impossible de decompresser un patch : patch_1.0.5.zip"}, {}},
        {"missing file", std::make_shared<MissingFileUpdateError>(path), fileAccessText(L"forest.pak"), 1274, 17,
         {"Fichier Manquant : data/maps/forest.pak"}, {}},
        {"missing file, Windows separators", std::make_shared<MissingFileUpdateError>(L"data\\maps\\forest.pak"),
         fileAccessText(L"forest.pak"), 1274, 17, {"Fichier Manquant : data\\maps\\forest.pak"}, {}},
        {"missing file without name", std::make_shared<MissingFileUpdateError>(L""), english("I18N_CANT_ACCESS_FILE"),
         1274, 17, {"Fichier Manquant : "}, {}},
        {"locked file", std::make_shared<FileLockUpdateError>(path), fileAccessText(path), 1274, 17, {},
         {"Fichier locke data/maps/forest.pak"}},
        {"symlink", std::make_shared<SymlinkCreationUpdateError>(L"lib/libkelto.so", L"libkelto.so.2"),
         fileAccessText(L"libkelto.so"), 1274, 17, {"Impossible de creer un symlink lib/libkelto.so>libkelto.so.2"},
         {}},
        {"bad crc", std::make_shared<ActionBadCRCError>(path, 0x1234u, 0x4321u), crcText, 1277, 19, {},
         {"Fichier corrompu CRC data/maps/forest.pak"}},
        {"disk full", std::make_shared<DiskSpaceUpdateError>(5000000u, 1000000u),
         L"An extra 4MB is required to continue the update.\nPlease free some disk space, then relaunch Kelto.",
         std::nullopt, 1, {}, {"Disque plein (requis 5000000, disk: 1000000)"}},
        // The low halves of 4.25 GiB needed and 3.75 GiB free: the smaller
        // count has the larger half, and the shortfall is still 512 MiB.
        {"disk full, counts across 4 GiB", std::make_shared<DiskSpaceUpdateError>(0x10000000u, 0xF0000000u),
         L"An extra 512MB is required to continue the update.\nPlease free some disk space, then relaunch Kelto.",
         std::nullopt, 1, {}, {"Disque plein (requis 268435456, disk: 4026531840)"}},
        {"invalid patch", std::make_shared<InvalidPatchUpdateError>(manifest),
         L"An update file seems to be corrupted: " + manifest +
             L"\nPlease be patient while our teams correct the problem.",
         std::nullopt, 1, {}, {"Fichier problematique : _vantor/patches/1.0.5/manifest.xml"}},
        {"archive not vouched for", std::make_shared<ArchiveNotAuthenticError>(L"_vantor/base_1.0_1.1.zip"),
         english("I18N_ARCHIVE_NOT_AUTHENTIC"), 1280, 17, {}, {"Archive non authentique : _vantor/base_1.0_1.1.zip"}},
        {"updater runtime", std::make_shared<UpdaterRuntimeUpdateError>(), english("I18N_UPDATER_RUNTIME_ERROR"),
         std::nullopt, 1, {}, {"Erreur interne a l'updater"}},
        {"unknown kind", std::make_shared<StrangeError>(), english("I18N_GENERIC_BLOCKING_ERROR"), std::nullopt, 1,
         {"Erreur generique"}, {}},
        {"kind of another class", impostor, english("I18N_GENERIC_BLOCKING_ERROR"), std::nullopt, 1,
         {"Erreur generique"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        configure();
        const Notifier::FormattedError formatted = Notifier::formatError(*c.error);
        EXPECT_EQ(formatted.text, c.text);
        EXPECT_EQ(formatted.helpUrl, c.helpId ? helpPage(*c.helpId) : L"");
        EXPECT_EQ(formatted.answers, c.answers);
        EXPECT_EQ(caseLog.messages("ERROR"), c.errors);
        EXPECT_EQ(caseLog.messages("DEBUG"), c.debugs);
    }
}

TEST_F(UpdateErrorNotifierTest, SizeAndSpeedTexts)
{
    const uint64_t KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB, TiB = GiB * KiB;
    struct Case {
        i18n::Language language;
        uint64_t bytes;
        std::wstring size;
    };
    const Case sizes[] = {
        {i18n::LANG_EN, 0, L"0B"},
        {i18n::LANG_EN, 1023, L"1023B"},
        {i18n::LANG_EN, KiB, L"1kB"},
        {i18n::LANG_EN, 4000000, L"4MB"}, // 3.8147 MiB
        {i18n::LANG_EN, 1023 * MiB + 600 * KiB, L"1024MB"},
        {i18n::LANG_EN, 3 * GiB, L"3GB"},
        {i18n::LANG_EN, TiB - 1, L"1024GB"},
        {i18n::LANG_EN, TiB, L"???"},
        {i18n::LANG_EN, UINT64_MAX, L"???"},
        {i18n::LANG_FR, 4000000, L"4 Mo"},
        {i18n::LANG_RU, 2 * KiB, L"2 КБ"},
    };
    for (const Case& c : sizes) {
        SCOPED_TRACE(c.bytes);
        i18n::setLanguage(c.language, i18n::defaultCountryOfLanguage(c.language));
        EXPECT_EQ(Notifier::sizeText(c.bytes), c.size);
    }

    i18n::setLanguage(i18n::LANG_EN, i18n::COUNTRY_UK);
    struct SpeedCase {
        double bytesPerSecond;
        std::wstring speed;
    };
    const SpeedCase speeds[] = {
        {0, L"0.00B/s"}, {5.5, L"5.50B/s"}, {1536, L"1.50kB/s"}, {-1536, L"1.50kB/s"}, {2.5 * GiB, L"2.50GB/s"},
        {double(TiB), L"???"},
    };
    for (const SpeedCase& c : speeds) {
        SCOPED_TRACE(c.bytesPerSecond);
        EXPECT_EQ(Notifier::speedText(c.bytesPerSecond), c.speed);
    }
}

// A translation is data: one with stray or extra conversions, or a value
// that looks like one, must show as text and never reach printf as a format.
TEST_F(UpdateErrorNotifierTest, MalformedTranslationsAndValuesStayText)
{
    struct Case {
        const char* key;
        const char* translation; // null: the built-in text
        std::shared_ptr<const AbstractUpdateError> error;
        std::wstring text;
    };
    const Case cases[] = {
        {"I18N_INVALID_PATCH", "%n%d %s then %s %ls %%", std::make_shared<InvalidPatchUpdateError>(L"m.xml"),
         L"%n%d m.xml then %s %ls %"},
        {"I18N_INVALID_PATCH", "no placeholder", std::make_shared<InvalidPatchUpdateError>(L"m.xml"),
         L"no placeholder"},
        {"I18N_INVALID_PATCH", "%-20s|", std::make_shared<InvalidPatchUpdateError>(L"m.xml"), L"%-20s|"},
        {"I18N_INVALID_PATCH", "ends with %", std::make_shared<InvalidPatchUpdateError>(L"m.xml"), L"ends with %"},
        {"I18N_MEGABYTE", "%n %999f %.0f MB %f %s", std::make_shared<DiskSpaceUpdateError>(5000000u, 1000000u),
         L"An extra %n %999f 4 MB %f %s is required to continue the update.\nPlease free some disk space, then "
         L"relaunch Kelto."},
        {"I18N_MEGABYTE", "%+08.3lfMB", std::make_shared<DiskSpaceUpdateError>(5000000u, 1000000u),
         L"An extra +003.815MB is required to continue the update.\nPlease free some disk space, then relaunch "
         L"Kelto."},
        {"I18N_CANT_ACCESS_FILE_WITH_FILENAME", nullptr,
         std::make_shared<MissingFileUpdateError>(L"data/100%s%n%ls.pak"), fileAccessText(L"100%s%n%ls.pak")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translation ? c.translation : c.key);
        Translator::fillTables();
        if (c.translation)
            Translator::setText(i18n::LANG_EN, c.key, c.translation);
        EXPECT_EQ(Notifier::formatError(*c.error).text, c.text);
    }
}

TEST_F(UpdateErrorNotifierTest, HelpAddressFollowsPlatformAndLanguage)
{
    struct Case {
        const wchar_t* os;
        i18n::Language language;
        i18n::Country country;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"WINDOWS", i18n::LANG_EN, i18n::COUNTRY_UK, helpPage(1274)},
        {L"MACOS", i18n::LANG_EN, i18n::COUNTRY_UK, helpPage(1275)},
        {L"LINUX", i18n::LANG_EN, i18n::COUNTRY_UK, helpPage(1276)},
        {L"linux", i18n::LANG_EN, i18n::COUNTRY_UK, helpPage(1274)},
        {L"MACOSX", i18n::LANG_EN, i18n::COUNTRY_UK, helpPage(1274)},
        {L"MACOS", i18n::LANG_FR, i18n::COUNTRY_FR, helpPage(1275, "fr")},
        // Dutch players read the English pages.
        {L"WINDOWS", i18n::LANG_NL, i18n::COUNTRY_NL, helpPage(1274)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.expected));
        i18n::setLanguage(c.language, c.country);
        VantorConfiguration::getInstance()->setProperty(L"OS_NAME", c.os);
        EXPECT_EQ(Notifier::helpUrl(1274), c.expected);
    }
    // Only pages that answer are offered.
    VantorConfiguration::getInstance()->setProperty(L"OS_NAME", L"WINDOWS");
    EXPECT_EQ(Notifier::helpUrl(1300), L"");
    EXPECT_THAT(log.messages("WARN "), Contains("HTTP return code superior 400: 404"));
}

TEST_F(UpdateErrorNotifierTest, UnreachableHelpSiteLeavesTheLinkOutButKeepsTheMessage)
{
    Notifier::setHelpSiteForTesting(utf8ToWide(stoppedServerUrl().substr(0, stoppedServerUrl().find("/check.txt"))));
    const Notifier::FormattedError refused = Notifier::formatError(MissingFileUpdateError(L"data/forest.pak"));
    EXPECT_EQ(refused.text, fileAccessText(L"forest.pak"));
    EXPECT_EQ(refused.helpUrl, L"");
    EXPECT_EQ(refused.answers, 17);

    // A site that answers too late counts as unreachable.
    Notifier::setHelpSiteForTesting(utf8ToWide(server.url("/slow?delay_ms=4500&page=")));
    EXPECT_EQ(Notifier::helpUrl(1274), L"");
    EXPECT_THAT(log.messages("WARN "), Contains("HTTP request timeout 3000"));
    // The abandoned check is interrupted and ends without waiting for the
    // late answer; let it finish before the server goes.
    ASSERT_TRUE(test::waitFor(
        [this] {
            for (const std::string& message : log.messages("INFO "))
                if (message == "Thread interrupted while waiting for data in NetDownloader. Stopping download")
                    return true;
            return false;
        },
        std::chrono::seconds(10)));
}

class RecordingNotifier : public Notifier {
public:
    void notify(const FormattedError& error, AnswerFunction answer) override
    {
        shown.push_back(error);
        if (answer)
            answer(error.answers & ANSWER_CANCEL);
    }
    std::vector<FormattedError> shown;
};

TEST_F(UpdateErrorNotifierTest, NotifiesWhatItFormatsAndPassesTheAnswerOn)
{
    RecordingNotifier notifier;
    std::vector<int32_t> answers;
    auto answer = [&answers](int32_t value) { answers.push_back(value); };

    notifier.notifyPatchError(LOADING_OK, DownloadResult{}, answer);
    EXPECT_THAT(notifier.shown, IsEmpty());
    EXPECT_THAT(log.messages("ERROR"), IsEmpty());

    notifier.notifyPatchError(LOADING_PARSE_ERROR, DownloadResult{}, answer);
    notifier.notifyError(std::make_shared<UpdaterRuntimeUpdateError>(), answer);
    notifier.notifyError(nullptr, nullptr);
    ASSERT_EQ(notifier.shown.size(), 3u);
    EXPECT_EQ(notifier.shown[0].text, english("I18N_NETWORK_NET_PROBLEM"));
    EXPECT_EQ(notifier.shown[1].text, english("I18N_UPDATER_RUNTIME_ERROR"));
    EXPECT_EQ(notifier.shown[2].text, english("I18N_GENERIC_BLOCKING_ERROR"));
    EXPECT_THAT(answers, ElementsAre(1, 1));
}

} // namespace
