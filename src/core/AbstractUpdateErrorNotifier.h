#pragma once

#include "core/AbstractUpdateError.h"
#include "net/Downloader.h"
#include "update/PatchDefinitionsLoadingResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Vantor {

// Turns update errors into what a person is shown: a translated text, an
// optional help page and the answers allowed. Front ends derive from it and
// implement notify().
//
// Everything runs on the caller's thread and blocks it: each help address is
// checked against the support site (up to 3 s), and a 404 runs the network
// test. No state is kept between calls, so any thread may call at any time.
class AbstractUpdateErrorNotifier {
public:
    // Answer bits; the pressed button's value reaches the answer function.
    static constexpr int32_t ANSWER_CANCEL = 1;
    static constexpr int32_t ANSWER_REINSTALL = 2;
    static constexpr int32_t ANSWER_PROXY = 4; // handled inside the user interface, never passed on
    static constexpr int32_t ANSWER_RETRY = 8;
    static constexpr int32_t ANSWER_HELP = 16; // shown only when helpUrl is not empty

    struct FormattedError {
        std::wstring text;
        std::wstring helpUrl;
        int32_t answers = 0;
        // The address whose transfer failed, without its user name and
        // password and with control characters escaped; empty when no
        // transfer failed. Shown after the text where there is room for it.
        std::wstring failedAddress;
    };

    // Receives the chosen answer; may be empty.
    using AnswerFunction = std::function<void(int32_t)>;

    virtual ~AbstractUpdateErrorNotifier() = default;

    // Shows the error; implementations hand it over to their own thread.
    virtual void notify(const FormattedError& error, AnswerFunction answer) = 0;

    // A null error is shown as the generic blocking error.
    void notifyError(const std::shared_ptr<const AbstractUpdateError>& error, AnswerFunction answer);
    // Nothing for LOADING_OK. lastDefinitionsDownload is the update manager's
    // last definitions transfer, read only for LOADING_DOWNLOAD_ERROR and
    // LOADING_NOTHING_PUBLISHED.
    void notifyPatchError(PatchDefinitionsLoadingResult loadingResult, const DownloadResult& lastDefinitionsDownload,
                          AnswerFunction answer);

    static FormattedError formatError(const AbstractUpdateError& error);
    // A null error is the generic blocking error.
    static FormattedError formatError(const std::shared_ptr<const AbstractUpdateError>& error);
    static FormattedError formatPatchError(PatchDefinitionsLoadingResult loadingResult,
                                           const DownloadResult& lastDefinitionsDownload);
    static FormattedError formatDownloadError(const DownloadResult& result, bool vantorFile);
    // An address as a person may be shown it: no credentials, no control
    // characters; a text that is no address is only escaped.
    static std::wstring shownAddress(const std::wstring& address);

    // The classes of a failed download; vantorFile tells the updater's own
    // program (whose 404 means the version is no longer served) from a patch.
    enum DownloadErrorClass : int32_t {
        UNSUPPORTED_VERSION = 0,
        LOCAL_FILE_NOT_WRITABLE = 1,
        SERVER_FILE_MISSING = 2,
        NETWORK_UNREACHABLE = 3,
        ACCESS_REFUSED = 4,
    };
    static DownloadErrorClass classifyDownloadError(const DownloadResult& result, bool vantorFile);

    // The support site's page for the help id on this platform in the
    // player's language, or empty when that page does not answer in time.
    static std::wstring helpUrl(uint32_t helpId);

    // A byte count in B, kB, MB or GB in the player's language; "???" from
    // 1 TiB on. speedText is the same for bytes per second.
    static std::wstring sizeText(uint64_t bytes);
    static std::wstring speedText(double bytesPerSecond);

    // The help pages live on the support site named by the build settings
    // VANTOR_DOWNLOAD_SCHEME and VANTOR_SUPPORT_SITE_HOST ("http://host"),
    // and helpUrl only returns a page that answers. Tests therefore point the
    // site at a loopback server here; the program never calls this. An empty
    // address restores the build settings.
    static void setHelpSiteForTesting(const std::wstring& address);
    // The site in use: the one set for a test, else the built-in one.
    static std::wstring helpSite();

private:
    static FormattedError formatDownloadErrorText(const DownloadResult& result, bool vantorFile);
};

} // namespace Vantor
