/*
 * Prepares the process-wide state an update test depends on and takes it down again. Members set
 * up the environment, working directory and options file, then the body sets the configuration
 * properties and drops any earlier update manager, so the test's first request for one comes after
 * all of that.
 */
#include "support/UpdateManagerSandbox.h"

#include "core/AbstractUpdateErrorNotifier.h"
#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "update/UpdateManager.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace Vantor::test {

namespace {

// Returns its argument so that the directory can be made inside the initializer list, before
// inGame_ enters it.
const fs::path& madeDirectory(const fs::path& directory)
{
    fs::create_directories(directory);
    return directory;
}

} // namespace

UpdateManagerSandbox::UpdateManagerSandbox(const fs::path& game, const Settings& settings)
    : game_(madeDirectory(game)),
      inGame_(game_),
      options_(game_ / "vantor.xml", settings.options),
      helpSiteSet_(!settings.servicesUrl.empty())
{
    environment_.withoutSystemProxy();
    configure(settings);
    UpdateManager::resetInstance();
}

UpdateManagerSandbox::~UpdateManagerSandbox()
{
    // The manager goes first, while the members still hold the working directory and environment
    // it ran with.
    UpdateManager::resetInstance();
    if (helpSiteSet_)
        AbstractUpdateErrorNotifier::setHelpSiteForTesting(L"");
}

UpdateManager& UpdateManagerSandbox::manager() const
{
    return *UpdateManager::getInstance();
}

void UpdateManagerSandbox::configure(const Settings& settings) const
{
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    if (!settings.updateUrl.empty()) {
        configuration.setProperty(L"UPDATE_URL", utf8ToWide(settings.updateUrl));
        configuration.setProperty(L"VANTOR_VERSION", L"2.13.2636");
    }
    if (!settings.servicesUrl.empty()) {
        configuration.setProperty(L"TEST_NETWORK_URL", utf8ToWide(settings.servicesUrl + "/check.txt"));
        configuration.setProperty(L"NEWS_RSS_URL", utf8ToWide(settings.servicesUrl + "/news.xml"));
        AbstractUpdateErrorNotifier::setHelpSiteForTesting(utf8ToWide(settings.servicesUrl + "/help"));
    }
}

} // namespace Vantor::test
