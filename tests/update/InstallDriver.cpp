// Installs a game the way the updater does, for the tests that kill an
// installation half way: plans against the update server, then updates the
// component that needs it until none does, planning again after a component
// registration. With --kill-after N it kills itself with SIGKILL at the Nth
// progress report, wherever the installation is then.
//
//   vantor_install_driver --game DIR --update-url URL --log FILE [--kill-after N]
//
// Exit status: 0 installed (and prints "reports <count>"), 1 a failure.
#include "core/AbstractUpdateError.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "support/RecordingUpdateListener.h"
#include "support/UpdateManagerSandbox.h"
#include "update/UpdateManager.h"

#include <boost/filesystem/operations.hpp>

#include <curl/curl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Vantor;

namespace {

// Prints the errors as they come, and kills the process at the chosen
// progress report.
class DriverListener : public test::RecordingUpdateListener {
public:
    explicit DriverListener(size_t killAfter) : killAfter_(killAfter) {}

    void progressChanged(Component* component) override
    {
        RecordingUpdateListener::progressChanged(component);
        if (progressCount() == killAfter_)
            std::raise(SIGKILL);
    }
    void componentUpdateFailed(Component* component, std::shared_ptr<AbstractUpdateError> error) override
    {
        std::fprintf(stderr, "update error of kind %d\n", error->kind());
        RecordingUpdateListener::componentUpdateFailed(component, std::move(error));
    }
    void updateFailed(std::shared_ptr<AbstractUpdateError> error) override
    {
        std::fprintf(stderr, "update refused, error of kind %d\n", error->kind());
        RecordingUpdateListener::updateFailed(std::move(error));
    }

private:
    const size_t killAfter_;
};

std::string argument(int argc, char** argv, const char* name, const char* fallback = nullptr)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    if (fallback == nullptr) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(1);
    }
    return fallback;
}

bool plan()
{
    const PatchDefinitionsLoadingResult result = UpdateManager::getInstance()->computePatches();
    if (result != LOADING_OK)
        std::fprintf(stderr, "planning failed with %d\n", static_cast<int>(result));
    return result == LOADING_OK;
}

int install(const boost::filesystem::path& game, const std::string& updateUrl, DriverListener& listener)
{
    const test::UpdateManagerSandbox installed(game, {.updateUrl = updateUrl});
    UpdateManager& manager = installed.manager();
    if (!plan())
        return 1;
    for (size_t runs = 1; manager.anyComponentNeedsUpdate(); ++runs) {
        if (manager.updateFirstAvailableComponent(&listener) != 0)
            return 1;
        // The test that runs the driver ends it long before this wait does.
        if (!listener.waitFor(DriverListener::kFinished, runs, std::chrono::hours(1)))
            return 1;
        const int result = *listener.lastResult();
        while (manager.anyUpdateRunning())
            boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
        if (result == 1)
            return 1;
        if (result == 2 && !plan())
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const boost::filesystem::path game = argument(argc, argv, "--game");
    const std::string updateUrl = argument(argc, argv, "--update-url");
    const std::string log = argument(argc, argv, "--log");
    const size_t killAfter = std::strtoul(argument(argc, argv, "--kill-after", "0").c_str(), nullptr, 10);

    curl_global_init(CURL_GLOBAL_ALL);
    VantorConfiguration::getInstance()->setProperty(L"VANTOR_LOGGING_FILE", utf8ToWide(log));
    Logger::getInstance()->enableFileOutput();

    DriverListener listener(killAfter);
    const int status = install(game, updateUrl, listener);
    if (status == 0)
        std::printf("reports %zu\n", listener.progressCount());
    return status;
}
