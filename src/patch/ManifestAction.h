#pragma once

#include "patch/ManifestActionType.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

namespace Vantor {

class CheckSumListener;
struct InstallationContext;

// One entry of an install manifest. Actions are built from their "file"
// element when the manifest is loaded and run in document order; each one
// recognises work that an interrupted earlier attempt already did, so that
// running the same manifest again succeeds.
class ManifestAction {
public:
    virtual ~ManifestAction() = default;

    // One line for the log.
    virtual std::wstring describe() const = 0;
    // 0 when done; failures throw one of the ManifestActionException family.
    virtual int execute(const InstallationContext& context) = 0;

    ManifestActionType type() const { return type_; }
    // Progress units of the action (1 unless the action weighs its files).
    float weight() const { return weight_; }

    // A file that cannot be opened has CRC 0.
    static bool checkCrc(const boost::filesystem::path& path, uint32_t expectedCrc,
                         CheckSumListener* checkSumListener);

protected:
    explicit ManifestAction(ManifestActionType type, float weight = 1.0f)
        : type_(type), weight_(weight)
    {
    }
    void setWeight(float weight) { weight_ = weight; }

private:
    ManifestActionType type_;
    float weight_;
};

// Builds an action from its element, or nothing (after an ERROR line naming
// the missing attribute) when a required attribute is absent.
using ManifestActionFactory = std::shared_ptr<ManifestAction> (*)(const tinyxml2::XMLElement& element);

} // namespace Vantor
