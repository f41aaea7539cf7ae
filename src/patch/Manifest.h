#pragma once

#include "core/Version.h"
#include "patch/ManifestActionListener.h"

#include <boost/filesystem/path.hpp>

#include <memory>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

namespace Vantor {

class InstallerPort;
class ManifestAction;
class ManifestInstallationListener;

// The install instructions of one patch archive ("manifest.xml" at its
// root): an ordered list of actions, loaded once and installed at most once.
class Manifest : public ManifestActionListener {
public:
    enum InstallResult : int {
        INSTALL_OK = 0,
        INSTALL_FAILED = 1,
        // Every action ran and at least one component was registered.
        INSTALL_RESTART_NEEDED = 2,
    };

    static constexpr const wchar_t* kFileName = L"manifest.xml";

    bool load(const boost::filesystem::path& path);
    // Runs the actions against the current directory. Action exceptions
    // other than a component registration leave unchanged; the remaining
    // actions are then not run. Registrations and restart requests go to
    // installer (null: registrations fail, restart requests are dropped).
    InstallResult install(const std::wstring& patchWorkingPath, ManifestInstallationListener* installationListener,
                          InstallerPort* installer);

    void onActionProgress(float doneInAction, float actionWeight) override;

    bool isLoaded() const { return isLoaded_; }
    float totalWeight() const { return totalWeight_; }
    const std::vector<std::shared_ptr<ManifestAction>>& actions() const { return actions_; }

private:
    bool buildActions(const tinyxml2::XMLElement* root);
    static bool registerComponent(InstallerPort* installer, const std::wstring& name, const Version& version);

    std::vector<std::shared_ptr<ManifestAction>> actions_;
    bool isLoaded_ = false;
    float totalWeight_ = 0.0f;
    float doneWeight_ = 0.0f;
    ManifestInstallationListener* installationListener_ = nullptr;
};

} // namespace Vantor
