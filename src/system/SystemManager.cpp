#include "system/SystemManager.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "platform/ProcessList.h"
#include "platform/SingleInstanceLock.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vantor {

namespace {

// Read and written only from the main thread (start-up, Core's events and
// its stop hook).
std::unique_ptr<platform::SingleInstanceLock>& lockSlot()
{
    static std::unique_ptr<platform::SingleInstanceLock> slot;
    return slot;
}

struct FoundProcesses {
    int found = 0;   // -1 when the processes could not be listed
    int handled = 0; // matches for which the action reported success
};

FoundProcesses findProcesses(const boost::filesystem::path& executablePath,
                             const std::function<bool(platform::RunningProcess&)>& action)
{
    FoundProcesses result;
    const std::optional<platform::FileIdentity> executable = platform::fileIdentity(executablePath);
    const bool listed = platform::forEachRunningProcess([&](platform::RunningProcess& process) {
        try {
            if (!executable || process.executableIdentity() != executable)
                return;
            ++result.found;
            if (action && action(process))
                ++result.handled;
        } catch (const std::exception&) {
            // One process that cannot be compared does not stop the search.
        }
    });
    if (!listed)
        return {-1, 0};
    return result;
}

} // namespace

std::wstring SystemManager::systemMutexName()
{
    return L"com.orvane." + VantorConfiguration::getInstance()->getProperty(L"GAME_INTERNAL_NAME") + L".lock";
}

bool SystemManager::acquireSystemMutex()
{
    auto& slot = lockSlot();
    // A lock this process already holds stays held until the process ends,
    // as a second handle on a named mutex would leave the first one open.
    static std::vector<std::unique_ptr<platform::SingleInstanceLock>> heldUntilExit;
    if (slot)
        heldUntilExit.push_back(std::move(slot));
    slot = platform::SingleInstanceLock::tryAcquire(wideToUtf8(systemMutexName()));
    return slot != nullptr;
}

bool SystemManager::releaseSystemMutex()
{
    auto& slot = lockSlot();
    if (!slot)
        return false;
    slot.reset();
    return true;
}

bool SystemManager::isProcessRunning(const boost::filesystem::path& executablePath)
{
    return findProcesses(executablePath, nullptr).found > 0;
}

bool SystemManager::killProcesses(const boost::filesystem::path& executablePath)
{
    const FoundProcesses result = findProcesses(executablePath, [](platform::RunningProcess& process) {
        const bool terminated = process.terminate();
        LOG_INFO(L"KILLING PROCESS : %i", terminated ? 1 : 0);
        return terminated;
    });
    LOG_INFO(L"Process %s : %i found, %i stopped", executablePath.wstring(), result.found, result.handled);
    return result.found == result.handled;
}

bool SystemManager::restartSystem()
{
    LOG_ERROR(L"Fonction restartSystem non implementee sur ce systeme");
    return false;
}

} // namespace Vantor
