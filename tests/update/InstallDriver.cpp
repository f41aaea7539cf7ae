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
#include "core/Options.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "update/UpdateManager.h"

#include <boost/filesystem/operations.hpp>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

using namespace Vantor;

namespace {

class DriverListener : public UpdateEventListener {
public:
    explicit DriverListener(long killAfter)
        : killAfter_(killAfter)
    {
    }

    void componentUpdateStarted(Component*) override {}
    void componentUpdateFinished(Component*, ComponentUpdateResult result) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        ended_.notify_all();
    }
    void progressChanged(Component*) override
    {
        if (++reports_ == killAfter_)
            std::raise(SIGKILL);
    }
    void componentUpdateFailed(Component*, std::shared_ptr<AbstractUpdateError> error) override
    {
        std::fprintf(stderr, "update error of kind %d\n", error->kind());
    }
    void progressBlocked(Component*, long) override {}
    void progressUnblocked(Component*) override {}
    void vantorUpdated() override {}
    void progressFraction(float) override {}
    void updateFailed(std::shared_ptr<AbstractUpdateError> error) override
    {
        std::fprintf(stderr, "update refused, error of kind %d\n", error->kind());
    }

    // The result of the run that ends next.
    int waitForResult()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return result_.has_value(); });
        const int result = *result_;
        result_.reset();
        return result;
    }
    long reports() const { return reports_; }

private:
    const long killAfter_;
    std::atomic<long> reports_{0};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<int> result_;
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

int install(DriverListener& listener)
{
    UpdateManager& manager = *UpdateManager::getInstance();
    if (!plan())
        return 1;
    while (manager.anyComponentNeedsUpdate()) {
        if (manager.updateFirstAvailableComponent(&listener) != 0)
            return 1;
        const int result = listener.waitForResult();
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
    const long killAfter = std::atol(argument(argc, argv, "--kill-after", "0").c_str());

    curl_global_init(CURL_GLOBAL_ALL);
    boost::filesystem::current_path(game);
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    configuration.setProperty(L"VANTOR_LOGGING_FILE", utf8ToWide(log));
    configuration.setProperty(L"UPDATE_URL", utf8ToWide(updateUrl));
    configuration.setProperty(L"VANTOR_VERSION", L"2.13.2636");
    Logger::getInstance()->enableFileOutput();
    Options::getInstance()->setFilePath(game / "vantor.xml");
    Options::getInstance()->load();

    DriverListener listener(killAfter);
    const int status = install(listener);
    UpdateManager::resetInstance();
    if (status == 0)
        std::printf("reports %ld\n", listener.reports());
    return status;
}
