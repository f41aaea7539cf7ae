/*
 * Turns a manifest's XML into an ordered list of actions, then runs them one after another. The
 * load step must succeed before the install step has anything to run, and it sums the action
 * weights that progress is later measured against. During installation each action gets the same
 * context, and the first failure ends the run. Progress has two sources, finished actions and
 * reports from inside a running one, and both reach the installation listener as weight done out
 * of the total.
 */
#include "patch/Manifest.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "patch/InstallationContext.h"
#include "patch/InstallerPort.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestActionRegistry.h"
#include "patch/ManifestInstallationListener.h"
#include "platform/FileStreams.h"
#include "system/FilesystemUtility.h"

#include <tinyxml2.h>


#include <iterator>
#include <string>

namespace Vantor {

namespace {

std::wstring errorText(const tinyxml2::XMLDocument& document)
{
    const char* text = document.ErrorStr();
    return text == nullptr ? std::wstring() : utf8ToWide(text);
}

} // namespace

// Actions are appended to actions_ and never cleared here, so call this once per object. isLoaded_
// becomes true only after the whole list has been built.
bool Manifest::load(const boost::filesystem::path& path)
{
    isLoaded_ = false;
    if (!FilesystemUtility::exists(path)) {
        LOG_ERROR(L"Manifest XML file %s doesn't exist", path.wstring());
        return false;
    }
    tinyxml2::XMLDocument document;
    // Starting from a read error lets a file that cannot be opened take the same failure branch as
    // XML that does not parse.
    tinyxml2::XMLError status = tinyxml2::XML_ERROR_FILE_READ_ERROR;
    std::ifstream stream = platform::openInputStream(path, std::ios::binary);
    if (stream) {
        // The extra parentheses around the first iterator keep this a variable; without them it
        // would declare a function.
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        status = document.Parse(text.data(), text.size());
    }
    if (status != tinyxml2::XML_SUCCESS) {
        LOG_ERROR(L"Manifest XML file %s not loaded : %s", path.wstring(), errorText(document));
        return false;
    }
    // A document without a "modifications" root gives null here, which buildActions refuses.
    if (!buildActions(document.FirstChildElement("modifications"))) {
        LOG_ERROR(L"Error while parsing manifest : %s", errorText(document));
        return false;
    }
    isLoaded_ = true;
    return true;
}

// A root with no "file" children is accepted: the list stays empty and install then returns
// INSTALL_OK.
bool Manifest::buildActions(const tinyxml2::XMLElement* root)
{
    if (root == nullptr) {
        LOG_ERROR(L"Malformed manifest XML : root is not a ELEMENT_ROOT element");
        return false;
    }
    totalWeight_ = 0.0f;
    for (const tinyxml2::XMLElement* element = root->FirstChildElement("file"); element != nullptr;
         element = element->NextSiblingElement("file")) {
        const char* name = element->Attribute("action");
        if (name == nullptr) {
            LOG_ERROR(L"No attribute for tag ELEMENT_FILE");
            return false;
        }
        const ManifestActionRegistration* registration = findManifestAction(name);
        if (registration == nullptr) {
            LOG_ERROR(L"Unknown action : %s", utf8ToWide(name));
            return false;
        }
        // The element belongs to the document local to load, so an action must copy what it needs
        // from it and keep no reference.
        std::shared_ptr<ManifestAction> action = registration->factory(*element);
        if (!action) {
            LOG_ERROR(L"Error while reading action %s", utf8ToWide(name));
            return false;
        }
        totalWeight_ += action->weight();
        actions_.push_back(std::move(action));
    }
    return true;
}

Manifest::InstallResult Manifest::install(const std::wstring& patchWorkingPath,
                                          ManifestInstallationListener* installationListener,
                                          InstallerPort* installer)
{
    InstallationContext context;
    context.basePath = FilesystemUtility::workingDirectory().wstring();
    context.patchWorkingPath = patchWorkingPath;
    // Actions report to this object, not to the listener directly, because only the manifest knows
    // the weight already done before them.
    context.actionListener = installationListener != nullptr ? this : nullptr;
    context.installer = installer;

    installationListener_ = installationListener;
    doneWeight_ = 0.0f;
    bool restartNeeded = false;
    // The listener is cleared however the installation ends.
    struct ListenerReset {
        ManifestInstallationListener*& listener;
        ~ListenerReset() { listener = nullptr; }
    } reset{installationListener_};

    for (const std::shared_ptr<ManifestAction>& action : actions_) {
        LOG_DEBUG(L"Action executee [%s] %s", typeName(action->type()), action->describe());
        try {
            // A non-zero result stops the loop at once; the effects of earlier actions are not
            // undone here.
            if (action->execute(context) != 0)
                return INSTALL_FAILED;
        } catch (const ManifestActionSetComponentVersionThenRestartException& registration) {
            if (!registerComponent(installer, registration.componentName, registration.componentVersion))
                return INSTALL_FAILED;
            restartNeeded = true;
        }
        if (installationListener_ != nullptr) {
            doneWeight_ += action->weight();
            installationListener_->onInstallationProgress(doneWeight_, totalWeight_);
        }
    }
    return restartNeeded ? INSTALL_RESTART_NEEDED : INSTALL_OK;
}

bool Manifest::registerComponent(InstallerPort* installer, const std::wstring& name, const Version& version)
{
    LOG_INFO(L"Component %s is created to %s. Update has to be restarted", name, version.toString());
    if (installer == nullptr) {
        LOG_ERROR(L"Component %s cannot be registered : nobody records components", name);
        return false;
    }
    return installer->registerComponent(name, version);
}

// doneInAction is added to the reported figure but not stored, so repeated reports do not pile up.
// With weights 1, 3 and 1, a report of 1.5 inside the second action gives 2.5 of 5; once that
// action returns, doneWeight_ becomes 4.
void Manifest::onActionProgress(float doneInAction, float actionWeight)
{
    (void)actionWeight;
    if (installationListener_ != nullptr)
        installationListener_->onInstallationProgress(doneWeight_ + doneInAction, totalWeight_);
}

} // namespace Vantor
