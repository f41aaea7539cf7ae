#pragma once

#include "core/Options.h"
#include "core/TextConversion.h"
#include "net/Downloader.h"
#include "support/FaultServer.h"
#include "support/LogCapture.h"
#include "support/OptionsSandbox.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace Vantor::test {

// libcurl's global state, set up once for the whole test program as the
// program's Core does.
class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_ALL); }
    void TearDown() override { curl_global_cleanup(); }
};

inline ::testing::Environment* const curlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// A whole download of address into output, then the same file cut short
// and resumed with a range; content is what the server holds (more than
// 123456 bytes).
inline void expectWholeThenResumed(Downloader& downloader, const std::wstring& address,
                                   const boost::filesystem::path& output, const std::string& content)
{
    const DownloadResult whole = downloader.download(address, output.wstring(), 0);
    EXPECT_EQ(whole.status, DL_OK);
    EXPECT_EQ(whole.httpCode, 200);
    EXPECT_EQ(readFile(output), content);

    boost::filesystem::resize_file(output, 123456);
    const DownloadResult resumed = downloader.download(address, output.wstring(), 123456);
    EXPECT_EQ(resumed.status, DL_OK);
    EXPECT_EQ(resumed.httpCode, 206);
    EXPECT_EQ(readFile(output), content);
}

// A sandbox with its own log and options file, no proxy from the
// environment, and a fault server on loopback.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override { environment.withoutSystemProxy(); }

    std::wstring url(const std::string& pathAndQuery) const { return utf8ToWide(server.url(pathAndQuery)); }

    TestSandbox sandbox;
    LogCapture log{sandbox / "vantor.log"};
    ScopedEnvironment environment;
    FaultServer server;
    OptionsSandbox options{sandbox / "vantor.xml"};
};

} // namespace Vantor::test
