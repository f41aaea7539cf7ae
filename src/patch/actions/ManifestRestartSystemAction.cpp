#include "patch/actions/ManifestRestartSystemAction.h"

#include <mutex>

namespace Vantor {

namespace {

std::mutex requesterMutex;
std::function<void()> restartRequester;

} // namespace

ManifestRestartSystemAction::ManifestRestartSystemAction()
    : ManifestAction(RESTART_SYSTEM)
{
}

std::shared_ptr<ManifestAction> ManifestRestartSystemAction::create(const tinyxml2::XMLElement&)
{
    return std::make_shared<ManifestRestartSystemAction>();
}

std::wstring ManifestRestartSystemAction::describe() const
{
    return L"Restart System";
}

int ManifestRestartSystemAction::execute(const InstallationContext&)
{
    std::function<void()> requester;
    {
        std::lock_guard<std::mutex> lock(requesterMutex);
        requester = restartRequester;
    }
    // Called unlocked: the requester may post to other threads.
    if (requester)
        requester();
    return 0;
}

void ManifestRestartSystemAction::setRestartRequester(std::function<void()> requester)
{
    std::lock_guard<std::mutex> lock(requesterMutex);
    restartRequester = std::move(requester);
}

} // namespace Vantor
