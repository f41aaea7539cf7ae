#include "system/SystemManager.h"

#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "platform/SingleInstanceLock.h"

#include <memory>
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

} // namespace Vantor
