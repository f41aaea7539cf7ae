#include "update/ComponentUpdateProcess.h"

namespace Vantor {

ComponentUpdateProcess::ComponentUpdateProcess(Component* component) : component_(component) {}
ComponentUpdateProcess::~ComponentUpdateProcess() = default;
void ComponentUpdateProcess::onDownloadProgress(uint64_t, uint64_t, uint64_t, std::chrono::microseconds,
                                                std::chrono::microseconds) {}
void ComponentUpdateProcess::onChecksumProgress(uint32_t, uint32_t) {}
void ComponentUpdateProcess::onUncompressionProgress(int, int, int) {}
void ComponentUpdateProcess::onInstallationProgress(float, float) {}
void ComponentUpdateProcess::onBlocked(int32_t) {}
void ComponentUpdateProcess::onUnblocked() {}
std::shared_ptr<ComponentPatchDefinition> ComponentUpdateProcess::currentPatch() const { return nullptr; }

} // namespace Vantor
