#pragma once

#include "patch/ManifestAction.h"

#include <string>

namespace Vantor {

// Renames an installed file or directory. Only an optional move recognises
// that an earlier attempt already did it.
class ManifestMoveAction : public ManifestAction {
public:
    ManifestMoveAction(std::wstring nameFrom, std::wstring nameTo, bool subdirs, bool optional);

    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    int execute(const InstallationContext& context) override;

    const std::wstring& nameFrom() const { return nameFrom_; }
    const std::wstring& nameTo() const { return nameTo_; }
    bool subdirs() const { return subdirs_; }
    bool optional() const { return optional_; }

private:
    void clearDestination(const boost::filesystem::path& from, const boost::filesystem::path& to) const;
    int handleMissingSource(const boost::filesystem::path& from, const boost::filesystem::path& to) const;

    std::wstring nameFrom_;
    std::wstring nameTo_;
    bool subdirs_;
    bool optional_;
};

} // namespace Vantor
