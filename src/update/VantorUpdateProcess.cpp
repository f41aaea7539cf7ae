#include "update/VantorUpdateProcess.h"

#include "core/AbstractUpdateError.h"
#include "core/TextConversion.h"
#include "core/Version.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "net/NetDownloaderFactory.h"
#include "system/CodeSignature.h"
#include "system/FilesystemUtility.h"
#include "update/TrustedComment.h"
#include "update/UpdateEventListener.h"
#include "update/VantorRestartHelper.h"

#include <boost/filesystem/operations.hpp>

#include <optional>
#include <string>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

// The server's files carry no mode; a program is started only once it has
// verified, so the execute bits are given here and nowhere earlier. Group and
// others may execute it only where they may already read it.
bool makeExecutable(const fs::path& program)
{
    boost::system::error_code error;
    const fs::perms current = fs::status(program, error).permissions();
    if (!error) {
        fs::perms added = fs::owner_exe;
        if ((current & fs::group_read) != 0)
            added |= fs::group_exe;
        if ((current & fs::others_read) != 0)
            added |= fs::others_exe;
        fs::permissions(program, added | fs::add_perms, error);
    }
    if (error) {
        LOG_ERROR(L"Unable to make %s executable : %s", program.wstring(), utf8ToWide(error.message()));
        return false;
    }
    return true;
}

void removeIfPresent(const std::wstring& path)
{
    if (FilesystemUtility::exists(path))
        FilesystemUtility::forceRemove(path);
}

std::wstring orNone(const std::optional<std::string>& text)
{
    return text ? utf8ToWide(*text) : std::wstring(L"(none)");
}

// A build is taken only as what its signature names: the version offered
// and the updater's own program. An older build, signed for its own version,
// can then never be passed off as a newer one.
bool signedAsOffered(const std::string& comment, const std::wstring& path, const Version& offered)
{
    const TrustedComment statement = TrustedComment::parse(comment);
    const std::optional<std::string> version = statement.field(TrustedComment::kVersion);
    if (!version || Version(utf8ToWide(*version)).toString() != offered.toString()) {
        LOG_ERROR(L"The new updater %s is signed as version %s, not as the offered version %s", path, orNone(version),
                  offered.toString());
        return false;
    }
    const std::wstring expectedName = VantorConfiguration::getInstance()->getProperty(L"VANTOR_EXE");
    const std::optional<std::string> name = statement.field(TrustedComment::kFile);
    if (!name || utf8ToWide(*name) != expectedName) {
        LOG_ERROR(L"The new updater %s is signed as the program %s, not as %s", path, orNone(name), expectedName);
        return false;
    }
    return true;
}

} // namespace

VantorUpdateProcess::~VantorUpdateProcess()
{
    if (running_.load())
        thread_.detach();
    else
        thread_.join();
}

bool VantorUpdateProcess::isRunning() const
{
    return running_.load();
}

void VantorUpdateProcess::addListener(UpdateEventListener* listener)
{
    listeners_.add(listener);
}

void VantorUpdateProcess::start(const std::wstring& url, const Version& offered,
                                std::shared_ptr<const DownloaderFactory> downloaders)
{
    downloaders = NetDownloaderFactory::orStandard(std::move(downloaders));
    LOG_DEBUG(L"Starting update process for vantor");
    std::lock_guard<std::mutex> lock(startMutex_);
    thread_.detach();
    running_ = true;
    thread_.start([this, url, offered, downloaders] { run(url, offered, *downloaders); });
}

void VantorUpdateProcess::run(const std::wstring& url, const Version& offered, const DownloaderFactory& downloaders)
{
    try {
        download(url, offered, downloaders);
    } catch (...) {
        LOG_ERROR(L"Exception in VantorUpdateProcess");
    }
    running_ = false;
}

void VantorUpdateProcess::download(const std::wstring& url, const Version& offered,
                                   const DownloaderFactory& downloaders)
{
    if (justReplaced_) {
        // This very program was fetched as the offered build and has just
        // put itself in place; being offered a newer one still means the
        // server's build is not the version it is offered as, and fetching
        // it again would only start the same round once more.
        LOG_ERROR(L"Vantor %s has just replaced itself, yet version %s is still offered: the build served as that "
                  L"version is not that version. It is not downloaded again.",
                  VantorConfiguration::getInstance()->getProperty(L"VANTOR_VERSION"), offered.toString());
        reportFailure(std::make_shared<UpdaterRuntimeUpdateError>());
        return;
    }
    const std::wstring path = VantorRestartHelper::tempVantorPath();
    const std::wstring signature = path + L".minisig";
    removeIfPresent(path);
    // A signature left by an earlier attempt must never vouch for this download.
    removeIfPresent(signature);

    try {
        const DownloadResult result = downloaders.create(this)->download(url, path, 0);
        if (result.interrupted)
            throw boost::thread_interrupted();
        if (result.status != DL_OK) {
            LOG_ERROR(L"Error while downloading Vantor file.");
            reportFailure(std::make_shared<DownloadUpdateError>(result, url, path, 0, true));
            return;
        }

        // The signature is small: its transfer is not worth a progress report.
        const DownloadResult signatureResult =
            downloaders.create()->download(url + L".minisig", signature, 0, Downloader::kTextSizeLimit);
        if (signatureResult.interrupted)
            throw boost::thread_interrupted();
        bool accepted = false;
        if (signatureResult.status != DL_OK) {
            LOG_ERROR(L"No signature could be downloaded for the new updater %s", path);
        } else if (const std::optional<std::string> comment = verifiedSignatureComment(path); !comment) {
            LOG_ERROR(L"The signature of the new updater %s does not verify", path);
        } else {
            accepted = signedAsOffered(*comment, path, offered) && makeExecutable(path);
        }
        removeIfPresent(signature);
        if (!accepted) {
            removeIfPresent(path);
            reportFailure(std::make_shared<UpdaterRuntimeUpdateError>());
            return;
        }
        notifyListeners([](UpdateEventListener& listener) { listener.vantorUpdated(); });
    } catch (const boost::thread_interrupted&) {
        LOG_INFO(L"Telechargement interrompu");
    } catch (...) {
        LOG_ERROR(L"Echec du telechargement du nouvel updater");
    }
}

void VantorUpdateProcess::onDownloadProgress(uint64_t downloaded, uint64_t, uint64_t total,
                                             std::chrono::microseconds, std::chrono::microseconds)
{
    if (total == 0)
        return;
    const float fraction = static_cast<float>(static_cast<double>(downloaded) / static_cast<double>(total));
    fraction_ = fraction;
    notifyListeners([fraction](UpdateEventListener& listener) { listener.progressFraction(fraction); });
}

template <typename Notification> void VantorUpdateProcess::notifyListeners(Notification notification)
{
    listeners_.notify(notification);
}

void VantorUpdateProcess::reportFailure(std::shared_ptr<AbstractUpdateError> error)
{
    notifyListeners([&error](UpdateEventListener& listener) { listener.updateFailed(error); });
}

} // namespace Vantor
