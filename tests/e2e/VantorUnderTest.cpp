// The program as the end-to-end tests run it: the product's entry, told by
// the environment which loopback server to use, which publisher key and
// which certificate authority to trust. A copy of this binary with "VTRVERSION:<version>" appended stands
// in for a newer build of the updater.
#include "ProgramEntry.h"
#include "core/AbstractUpdateErrorNotifier.h"
#include "core/Core.h"
#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "net/NetDownloader.h"
#include "system/CodeSignature.h"
#include "update/UpdateAuthentication.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string appendedVersion()
{
    std::ifstream self("/proc/self/exe", std::ios::binary);
    self.seekg(-64, std::ios::end);
    const std::string tail((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    const auto marker = tail.rfind("VTRVERSION:");
    if (marker == std::string::npos)
        return {};
    std::string version = tail.substr(marker + 11);
    return version.substr(0, version.find('\n'));
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Vantor;
    if (const char* url = std::getenv("VANTOR_TEST_UPDATE_URL")) {
        VantorConfiguration::getInstance()->setProperty(L"UPDATE_URL", utf8ToWide(url));
        // Tests talk to loopback only: the news come from the same server.
        VantorConfiguration::getInstance()->setProperty(L"NEWS_RSS_URL", utf8ToWide(url) + L"news.xml");
        VantorConfiguration::getInstance()->setProperty(L"TEST_NETWORK_URL", utf8ToWide(url) + L"check.txt");
        AbstractUpdateErrorNotifier::setHelpSiteForTesting(utf8ToWide(url) + L"help");
    }
    // The game's local services on any free port, so that runs never meet
    // another program on the fixed ones; the game learns the ports in use.
    if (const char* free = std::getenv("VANTOR_TEST_FREE_PORTS"); free != nullptr && *free != '\0') {
        for (const wchar_t* port :
             {L"KELTO_REMOTE_CONTROL_PORT", L"KELTO_SOUND_PROXY_GAME_PORT", L"KELTO_SOUND_PROXY_ENGINE_PORT"})
            VantorConfiguration::getInstance()->setUnsignedProperty(port, 0);
    }
    if (const char* key = std::getenv("VANTOR_TEST_PUBLISHER_KEY"))
        overridePublisherKeyForTesting(key);
    // As a build made with VANTOR_SIGNED_UPDATES behaves.
    if (const char* required = std::getenv("VANTOR_TEST_SIGNED_UPDATES"); required != nullptr && *required == '1')
        UpdateAuthentication::requireForTesting(true);
    if (const char* authority = std::getenv("VANTOR_TEST_CA_FILE"))
        NetDownloader::overrideCaFileForTesting(authority);
    const std::string version = appendedVersion();
    if (!version.empty())
        Core::setVersionForTesting(utf8ToWide(version));
    return programEntry(argc, argv);
}
