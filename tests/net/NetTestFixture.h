#pragma once

#include "core/Options.h"
#include "core/TextConversion.h"
#include "support/FaultServer.h"
#include "support/LogCapture.h"
#include "support/OptionsSandbox.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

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
