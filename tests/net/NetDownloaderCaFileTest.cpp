// A build whose VANTOR_CA_FILE names a file: this program is built with one
// in its build directory (see tests/CMakeLists.txt), where the test puts the
// authority of its certificates or takes it away.
#include "net/NetDownloader.h"

#include "net/NetTestFixture.h"
#include "support/NginxServer.h"
#include "support/TestCertificates.h"

#include <vantor/BuildSettings.h>

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using NetDownloaderCaFileTest = test::NetTest;

TEST_F(NetDownloaderCaFileTest, TheBuildsFileAloneSaysWhomToTrust)
{
    // Fixed when the program is built and located outside the sandbox, so the file outlives a test
    // run.
    const fs::path buildFile = VANTOR_CA_FILE;
    ASSERT_FALSE(buildFile.empty()) << "built without a certificate file";
    const test::TestCertificates certificates;
    test::NginxServer::Settings tls;
    tls.certificate = certificates.server(test::TestCertificates::Good).certificate;
    tls.certificateKey = certificates.server(test::TestCertificates::Good).key;
    sandbox.writeFile("www/patch.zip", "PK");
    test::NginxServer nginx(sandbox / "www", tls);
    const std::wstring address = utf8ToWide(nginx.url("/patch.zip"));
    const fs::path output = sandbox / "patch.zip";

    // Overwrites because an earlier run may have left an authority there, which would not match
    // the certificates just made.
    fs::copy_file(certificates.authority(), buildFile, fs::copy_options::overwrite_existing);
    EXPECT_EQ(NetDownloader().download(address, output.wstring(), 0).status, DL_OK);
    EXPECT_EQ(test::readFile(output), "PK");

    // Only the trusted file changes: server, certificate and address stay the same, so the refusal
    // can come from nothing else. There must be no fallback to another set of certificates.
    fs::remove(buildFile);
    const DownloadResult refused = NetDownloader().download(address, output.wstring(), 0);
    EXPECT_EQ(refused.curlCode, CURLE_SSL_CACERT_BADFILE);
    // The first download left "PK" in this file. A download from offset 0 starts it afresh, so
    // after the refusal nothing of the old content remains.
    EXPECT_EQ(test::readFile(output), "");
    const std::string file = buildFile.string();
    // Exactly one error for both downloads, naming the file as the reason and as the trusted
    // source.
    EXPECT_THAT(log.messages("ERROR"),
                ElementsAre(HasSubstr("refused : the trusted certificates cannot be read [error setting certificate "
                                      "file: " + file + "]; trusted certificates: " + file)));
}

} // namespace
