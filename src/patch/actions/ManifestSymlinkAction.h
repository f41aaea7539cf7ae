#pragma once

#include "patch/ManifestAction.h"

#include <string>

namespace Vantor {

// Creates or repairs a symbolic link of the installation. Refused on
// Windows, where the installation never holds links.
class ManifestSymlinkAction : public ManifestAction {
public:
    ManifestSymlinkAction(std::wstring name, std::wstring target);

    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    int execute(const InstallationContext& context) override;

    const std::wstring& name() const { return name_; }
    const std::wstring& target() const { return target_; }

private:
    struct Paths;
    Paths resolve(const InstallationContext& context) const;
    int replaceLink(const Paths& paths) const;
    void removeObstacle(const Paths& paths) const;
    int createLink(const Paths& paths) const;

    std::wstring name_;
    std::wstring target_;
};

} // namespace Vantor
