// Downloads from nginx over TLS on loopback, with certificates made for the
// test by the openssl command line: what a player's updater meets when the
// server, or something pretending to be it, answers on an https address.
#include "net/NetDownloader.h"

#include "net/NetTestFixture.h"
#include "support/NginxServer.h"
#include "support/TestCertificates.h"

#include <vantor/BuildSettings.h>

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <memory>
#include <string>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Certificates = test::TestCertificates;

namespace {

// nginx serving www/ with one of the test certificates; the downloads trust
// the test authority unless a test says otherwise.
class NetDownloaderHttpsTest : public test::NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        sandbox.writeFile("www/patch.zip", content);
        sandbox.writeFile("www/news.xml", "<rss/>");
        // The override is static and so holds for every downloader in the process, including those
        // the tests create later.
        NetDownloader::overrideCaFileForTesting(certificates.authority().string());
    }
    void TearDown() override
    {
        // Undone here because a static setting would otherwise carry over into the next test,
        // naming an authority that belonged to this one.
        NetDownloader::overrideCaFileForTesting("");
        NetTest::TearDown();
    }

    // Starts a server with the chosen certificate and its matching key. The caller owns it and
    // must keep the pointer for as long as it downloads.
    std::unique_ptr<test::NginxServer> serveWith(Certificates::Server which)
    {
        test::NginxServer::Settings settings;
        settings.certificate = certificates.server(which).certificate;
        settings.certificateKey = certificates.server(which).key;
        return std::make_unique<test::NginxServer>(sandbox / "www", settings);
    }

    Certificates certificates;
    // Random bytes, so that a resumed part written at the wrong place changes the content and is
    // noticed.
    std::string content = test::randomBytes(300000);
    fs::path output = sandbox / "out" / "patch.zip";
};

TEST_F(NetDownloaderHttpsTest, AServerWithAGoodCertificateServesFilesRangesAndTexts)
{
    const auto nginx = serveWith(Certificates::Good);
    EXPECT_EQ(nginx->url(""), "https://localhost:" + std::to_string(nginx->port()));
    // The certificate names both the host and the address.
    for (const std::string& origin : {nginx->url(""), "https://127.0.0.1:" + std::to_string(nginx->port())}) {
        SCOPED_TRACE(origin);
        const std::wstring address = utf8ToWide(origin + "/patch.zip");
        // One downloader serves the whole file, the resumed one, the text and the status query, so
        // the calls must not disturb each other.
        NetDownloader downloader;
        test::expectWholeThenResumed(downloader, address, output, content);

        std::string text;
        EXPECT_EQ(downloader.downloadToString(utf8ToWide(origin + "/news.xml"), text, 0).status, DL_OK);
        EXPECT_EQ(text, "<rss/>");
        EXPECT_EQ(downloader.getHttpResponseCode(address), 200);
    }
    EXPECT_TRUE(log.messages("ERROR").empty());
}

// Whom the downloads trust in a case.
enum class Trust {
    TestAuthority,
    BuildSetting, // the system's store in a build without VANTOR_CA_FILE
    MissingFile,
};

// Runs five bad combinations of server and trust through the four ways of asking: a fresh
// download, a resumed one, a text and a status query. Each must fail with the same libcurl code,
// leave no received byte behind and log the same line.
TEST_F(NetDownloaderHttpsTest, AServerThatCannotProveItsNameIsRefusedBeforeAnyByteIsKept)
{
    const std::string missingFile = (sandbox / "no-such-authority.pem").string();
    // What the log is expected to name as trusted when nothing is overridden: the build's file if
    // it has one, otherwise these words.
    const std::string buildSetting =
        std::string(VANTOR_CA_FILE).empty() ? std::string("the system's certificates") : VANTOR_CA_FILE;
    const struct {
        const char* name;
        Certificates::Server server;
        Trust trust;
        int32_t curlCode;
        std::string failure; // the downloader's words, then libcurl's
        std::string trusted;
    } cases[] = {
        {"another host's certificate", Certificates::WrongHost, Trust::TestAuthority, CURLE_PEER_FAILED_VERIFICATION,
         "the server's certificate failed verification [SSL: no alternative certificate subject name matches "
         "target host name 'localhost']",
         certificates.authority().string()},
        {"an expired certificate", Certificates::Expired, Trust::TestAuthority, CURLE_PEER_FAILED_VERIFICATION,
         "the server's certificate failed verification [SSL certificate problem: certificate has expired]",
         certificates.authority().string()},
        {"a self-signed certificate", Certificates::SelfSigned, Trust::TestAuthority, CURLE_PEER_FAILED_VERIFICATION,
         "the server's certificate failed verification [SSL certificate problem: self-signed certificate]",
         certificates.authority().string()},
        {"an authority the build does not trust", Certificates::Good, Trust::BuildSetting,
         CURLE_PEER_FAILED_VERIFICATION,
         "the server's certificate failed verification [SSL certificate problem: unable to get local issuer "
         "certificate]",
         buildSetting},
        {"a trusted file that is missing", Certificates::Good, Trust::MissingFile, CURLE_SSL_CACERT_BADFILE,
         "the trusted certificates cannot be read [error setting certificate file: " + missingFile + "]",
         missingFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A log for each case, so that the check below sees the lines of this case alone.
        test::LogCapture caseLog(sandbox / (std::string(c.name) + ".log"));
        // Set before the downloader is created and replaced in each round, so no case inherits the
        // trust of the one before.
        NetDownloader::overrideCaFileForTesting(c.trust == Trust::TestAuthority ? certificates.authority().string()
                                                : c.trust == Trust::MissingFile ? missingFile
                                                                                : "");
        const auto nginx = serveWith(c.server);
        const std::string address = nginx->url("/patch.zip");
        const std::wstring wideAddress = utf8ToWide(address);
        NetDownloader downloader;

        const DownloadResult fresh = downloader.download(wideAddress, output.wstring(), 0);
        EXPECT_EQ(fresh.status, DL_NETWORK_ERROR);
        EXPECT_EQ(fresh.curlCode, c.curlCode);
        // The TLS handshake fails before any HTTP is spoken, so there is no status to report.
        EXPECT_EQ(fresh.httpCode, 0);
        EXPECT_EQ(test::readFile(output), "");

        // A resumed download must leave the 1000 bytes already there as they are, whereas the
        // fresh one above ends with nothing in its file.
        const fs::path partial = sandbox.writeFile("partial.zip", content.substr(0, 1000));
        EXPECT_EQ(downloader.download(wideAddress, partial.wstring(), 1000).curlCode, c.curlCode);
        EXPECT_EQ(test::readFile(partial), content.substr(0, 1000));

        // Starts with some text to show that a refused download clears the string, so that a
        // caller cannot take old content for an answer.
        std::string text = "untouched";
        EXPECT_EQ(downloader.downloadToString(wideAddress, text, 0).curlCode, c.curlCode);
        EXPECT_EQ(text, "");
        EXPECT_EQ(downloader.getHttpResponseCode(wideAddress), 0);

        const std::string line = "Download of " + address + " refused : " + c.failure + "; trusted certificates: "
            + c.trusted;
        // One line for each of the four calls, the status query included, and all of them
        // identical.
        EXPECT_THAT(caseLog.messages("ERROR"), ElementsAre(line, line, line, line));
        // nginx logs the requests it receives, so an empty access log shows that the client gave
        // up before sending one.
        EXPECT_EQ(test::readFile(nginx->accessLog()), "") << "no request got through";
    }
}

TEST_F(NetDownloaderHttpsTest, AnHttpsAddressOfAPlainServerIsRefusedAsNoSecureConnection)
{
    // Without certificate settings nginx speaks plain HTTP, so the https address below meets a
    // server that cannot answer the handshake.
    test::NginxServer plain(sandbox / "www");
    const std::string address = "https://127.0.0.1:" + std::to_string(plain.port()) + "/patch.zip";
    NetDownloader downloader;
    const DownloadResult result = downloader.download(utf8ToWide(address), output.wstring(), 0);
    EXPECT_EQ(result.status, DL_NETWORK_ERROR);
    // Not the code of a failed verification: no certificate was ever presented, and the log uses
    // other words for it.
    EXPECT_EQ(result.curlCode, CURLE_SSL_CONNECT_ERROR);
    EXPECT_EQ(test::readFile(output), "");
    const auto errors = log.messages("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    // The match stops at the bracket, because the text inside comes from the TLS library and can
    // differ between its versions.
    EXPECT_THAT(errors[0], HasSubstr("Download of " + address + " refused : no secure connection could be made ["));
}

} // namespace
