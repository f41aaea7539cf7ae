#pragma once

#include "patch/ManifestAction.h"

#include <string>
#include <vector>

namespace Vantor {

// Runs a program of the installation, only when its detached signature
// verifies against the publisher key. Never fails the installation.
class ManifestExecAction : public ManifestAction {
public:
    ManifestExecAction(std::wstring name, bool blocking, std::vector<std::string> arguments);

    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    int execute(const InstallationContext& context) override;

    const std::wstring& name() const { return name_; }
    bool blocking() const { return blocking_; }
    // UTF-8, as written in the manifest.
    const std::vector<std::string>& arguments() const { return arguments_; }

    // Replaces the tokens "$$VTRTOKEN_PATCH_WORKING_PATH$" (first one, by the
    // working path) and "$$VTRTOKEN_MAKE_ABSOLUTE(...)$" (the whole argument
    // becomes the enclosed name made absolute against the current directory).
    static std::string expandArgument(const std::string& argument, const std::wstring& patchWorkingPath);

private:
    void run(const boost::filesystem::path& program, std::vector<std::string> arguments) const;

    std::wstring name_;
    bool blocking_;
    std::vector<std::string> arguments_;
};

} // namespace Vantor
