/*
 * Keeps the ordered chain of patches that takes a component from its installed version to the
 * version it will reach. Registering a patch extends the tail and moves potentialVersion_, while
 * applying one removes the head and moves currentVersion_. With an empty queue the two versions
 * are equal, otherwise potentialVersion_ is where the last queued patch leads. The size and weight
 * totals are computed from the queue at each call.
 */
#include "update/Component.h"

#include "core/config/Logger.h"
#include "update/ComponentUpdateProcess.h"
#include "update/PatchDefinition.h"

#include <algorithm>
#include <limits>

namespace Vantor {

Component::Component()
    : updateProcess_(std::make_unique<ComponentUpdateProcess>(this))
{
}

Component::Component(std::wstring name, Version currentVersion)
    : name_(std::move(name)), currentVersion_(currentVersion), potentialVersion_(currentVersion),
      updateProcess_(std::make_unique<ComponentUpdateProcess>(this))
{
}

// Defined here, where ComponentUpdateProcess is a complete type: the header only declares it, and
// the unique_ptr needs the full type to delete it.
Component::~Component() = default;

Component::Component(const Component& other)
    : name_(other.name_),
      active_(other.active_),
      installationOptional_(other.installationOptional_),
      currentVersion_(other.currentVersion_),
      potentialVersion_(other.potentialVersion_),
      queue_(other.queue_),
      updateProcess_(std::make_unique<ComponentUpdateProcess>(this))
{
}

Component& Component::operator=(const Component& other)
{
    // Without this return, assigning a component to itself would lose its display names and
    // languages below.
    if (this == &other)
        return *this;
    name_ = other.name_;
    active_ = other.active_;
    installationOptional_ = other.installationOptional_;
    currentVersion_ = other.currentVersion_;
    potentialVersion_ = other.potentialVersion_;
    queue_ = other.queue_;
    // updateProcess_ is left alone: it was built with this object's address and stays with it.
    nameTranslations_.reset();
    languages_.clear();
    return *this;
}

bool Component::registerPatch(const std::shared_ptr<ComponentPatchDefinition>& patch)
{
    if (!patch) {
        LOG_ERROR(L"Trying to register a null patch");
        return false;
    }
    // With patches 1.0 to 1.1 and 1.1 to 1.2 queued, only a patch starting at 1.2 fits. On an
    // empty queue it must start at the current version.
    if (patch->fromVersion() != potentialVersion_)
        return false;
    queue_.push_back(patch);
    potentialVersion_ = patch->toVersion();
    return true;
}

bool Component::patchApplied(const std::shared_ptr<ComponentPatchDefinition>& patch)
{
    // Compared by pointer, so the caller must pass the very object that was queued; another
    // definition with the same versions is refused.
    if (!patch || queue_.empty() || queue_.front() != patch) {
        LOG_ERROR(L"Error while notifying a patch application : patch applied is not the first available patch");
        return false;
    }
    // potentialVersion_ needs no change, since it already counted this patch when it was
    // registered.
    queue_.pop_front();
    currentVersion_ = patch->toVersion();
    LOG_INFO(L"Patch applied to component '%s'. Version is now %s", name_, currentVersion_.toString());
    return true;
}

void Component::setVersion(const Version& version)
{
    // Both versions move together with the emptied queue, so the next patch registered must start
    // at this version.
    currentVersion_ = version;
    potentialVersion_ = version;
    queue_.clear();
}

std::wstring Component::displayName(i18n::Language language) const
{
    // A copy has no translations, so it shows its plain name until they are set again.
    return nameTranslations_ ? nameTranslations_->translate(language, name_) : name_;
}

bool Component::isAvailableFor(i18n::Language language) const
{
    return std::find(languages_.begin(), languages_.end(), language) != languages_.end();
}

uint64_t Component::totalDownloadSize() const
{
    uint64_t total = 0;
    for (const auto& patch : queue_)
        total += patch->downloadSize();
    return total;
}

int32_t Component::totalInstallWeight() const
{
    // Summed unsigned so that an overflow wraps instead of being undefined.
    uint32_t total = 0;
    // Negative weights survive the conversion: -1 becomes 4294967295, and adding 3 wraps round to
    // 2.
    for (const auto& patch : queue_)
        total += static_cast<uint32_t>(patch->installWeight());
    return static_cast<int32_t>(total);
}

uint64_t Component::sizeAt(const Version& version) const
{
    if (version.isEmpty())
        return 0;
    for (const auto& patch : queue_)
        if (patch->toVersion() == version)
            return patch->v2Size();
    return std::numeric_limits<uint64_t>::max();
}

uint64_t Component::peakSize() const
{
    if (queue_.empty())
        return 0;
    const uint64_t current = sizeAt(currentVersion_);
    uint64_t peak = 0;
    for (const auto& patch : queue_)
        peak = std::max(peak, patch->downloadSize() + patch->v2Size() + patch->uncompressedSize() - current);
    return peak;
}

} // namespace Vantor
