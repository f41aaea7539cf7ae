/*
 * Turns a failed update into what the player is shown: a translated text, a help page, the answers
 * offered and, for downloads, the address that failed. notifyError() chooses by the error's
 * concrete class and notifyPatchError() by the loading result; download failures from both meet in
 * formatDownloadError(), which first sorts them into a few classes. The finished message then goes
 * to notify() with the answer function. Formatting can block, since help pages are checked over
 * the network and a 404 triggers a test request.
 */
#include "core/AbstractUpdateErrorNotifier.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "i18n/i18n.h"
#include "net/NetDownloader.h"
#include "net/UrlChecker.h"

#include <vantor/BuildSettings.h>

#include <curl/curl.h>

#include <cmath>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string_view>

namespace Vantor {

namespace {

using FormattedError = AbstractUpdateErrorNotifier::FormattedError;

// Formatting waits for this check, so a larger value can hold back the message itself.
constexpr int32_t kHelpCheckTimeoutMs = 3000;

// Help ids.
constexpr uint32_t kHelpUnsupportedVersion = 1259;
// Each id is the first of three consecutive numbers, because helpUrl() adds 0, 1 or 2 for the
// platform. A new id has to leave that room.
constexpr uint32_t kHelpNetworkError = 1262;
constexpr uint32_t kHelpCantAccessFile = 1274;
constexpr uint32_t kHelpBadPostCrc = 1277;
constexpr uint32_t kHelpNetProblem = 1280;
constexpr uint32_t kHelpNetworkUnreachable = 1283;

// Answer sets.
constexpr int32_t kCancel = AbstractUpdateErrorNotifier::ANSWER_CANCEL;
// Answers are bit flags joined with OR, and each set extends a smaller one.
constexpr int32_t kCancelHelp = kCancel | AbstractUpdateErrorNotifier::ANSWER_HELP;
constexpr int32_t kCancelReinstallHelp = kCancelHelp | AbstractUpdateErrorNotifier::ANSWER_REINSTALL;
constexpr int32_t kCancelProxyHelp = kCancelHelp | AbstractUpdateErrorNotifier::ANSWER_PROXY;
constexpr int32_t kCancelProxyRetryHelp = kCancelProxyHelp | AbstractUpdateErrorNotifier::ANSWER_RETRY;

constexpr int32_t kCurlWriteError = 23;

// Guards helpSiteOverride, which may be set on one thread while another formats a message. An
// empty override stands for the built-in site.
std::mutex helpSiteMutex;
std::wstring helpSiteOverride;

// The marker must not be empty: it would match at every position and the loop would never end.
void replaceAll(std::wstring& text, std::wstring_view marker, const std::wstring& value)
{
    // Scanning resumes after the inserted value, so a value holding the marker is left alone.
    for (size_t at = text.find(marker); at != std::wstring::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

// Translated templates are data: a malformed translation must never be able
// to crash the program, so none is handed to printf with arbitrary arguments.
// Instead the first placeholder of the expected kind takes the value, "%%"
// becomes "%", and every other '%' sequence is kept as written.
struct Placeholder {
    std::wstring modifiers; // flags, width and precision as written, e.g. "3.2"
    wchar_t conversion = 0;
    // The caller advances by this much after a replacement, so it also counts the '%' and a length
    // modifier such as 'l', which modifiers leaves out.
    size_t length = 0; // characters from the '%' through the conversion
};

bool isDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool isOneOf(wchar_t c, std::wstring_view set)
{
    return c != L'\0' && set.find(c) != std::wstring_view::npos;
}

// Reads a printf conversion at text[at] == '%'. Width and precision are
// limited to two digits each, which bounds what formatting one number can
// write.
bool readPlaceholder(const std::wstring& text, size_t at, Placeholder& placeholder)
{
    size_t end = at + 1;
    while (end < text.size() && isOneOf(text[end], L"-+ #0"))
        ++end;
    size_t digits = 0;
    // Reading stops at the third digit, which is enough to know the limit is passed: "%99f" is
    // accepted and "%100f" refused. Leading zeros were already taken as flags, so "%012f" has a
    // width of two digits.
    while (end < text.size() && isDigit(text[end]) && digits < 3)
        ++end, ++digits;
    if (digits > 2)
        return false;
    if (end < text.size() && text[end] == L'.') {
        ++end;
        digits = 0;
        while (end < text.size() && isDigit(text[end]) && digits < 3)
            ++end, ++digits;
        if (digits > 2)
            return false;
    }
    // Cut out before the 'l' or 'L' is skipped: "%3.2lf" gives modifiers "3.2", conversion 'f' and
    // length 6. Dropping the length modifier matters to fillNumber(), which passes a double,
    // whereas "%Lf" would make printf expect a long double.
    placeholder.modifiers = text.substr(at + 1, end - at - 1);
    if (end < text.size() && (text[end] == L'l' || text[end] == L'L'))
        ++end;
    // The text ended inside the sequence, as in "100%", so there is no conversion and the caller
    // keeps the characters.
    if (end >= text.size())
        return false;
    // Any character can end up here, even '*' from "%*f"; it is the caller's accept test that
    // decides. That test refuses '*', so a template cannot make printf look for a width argument
    // that was not passed.
    placeholder.conversion = text[end];
    placeholder.length = end + 1 - at;
    return true;
}

// Copies the pattern in one pass and lets accept pick the single placeholder that render replaces.
// The inserted value goes straight to the result and is not scanned again, so a file name
// containing '%' stays intact. Filling "50%% of %s, %s" with the text "a" gives "50% of a, %s".
template <class Accept, class Render>
std::wstring fillPlaceholder(const std::wstring& pattern, Accept accept, Render render)
{
    std::wstring result;
    result.reserve(pattern.size() + 32);
    bool filled = false;
    for (size_t at = 0; at < pattern.size();) {
        if (pattern[at] != L'%') {
            result += pattern[at++];
            continue;
        }
        if (at + 1 < pattern.size() && pattern[at + 1] == L'%') {
            result += L'%';
            at += 2;
            continue;
        }
        Placeholder placeholder;
        if (!filled && readPlaceholder(pattern, at, placeholder) && accept(placeholder)) {
            result += render(placeholder);
            filled = true;
            at += placeholder.length;
            continue;
        }
        // Only the '%' is copied and the scan resumes at the next character, so a refused sequence
        // cannot swallow a usable one. In "5% %s" the first read takes the space as a flag and the
        // second '%' as the conversion, and is refused; "%s" is still found and filled.
        result += pattern[at++];
    }
    return result;
}

// "%s" or "%ls" takes the text, inserted as it is.
std::wstring fillText(const std::wstring& pattern, const std::wstring& value)
{
    // A placeholder with a width, such as "%5s", is left unfilled, because the text is inserted
    // without any padding.
    return fillPlaceholder(
        pattern, [](const Placeholder& p) { return p.conversion == L's' && p.modifiers.empty(); },
        [&value](const Placeholder&) { return value; });
}

// A floating-point conversion such as "%.0f" or "%3.2f" takes the number,
// formatted with the template's own flags, width and precision.
std::wstring fillNumber(const std::wstring& pattern, double value)
{
    return fillPlaceholder(
        pattern, [](const Placeholder& p) { return isOneOf(p.conversion, L"fFeEgG"); },
        [value](const Placeholder& p) {
            // Rebuilt from parts already checked: flags, at most two digits each for width and
            // precision, and one floating-point conversion. The single double argument therefore
            // always matches the format.
            const std::wstring format = L"%" + p.modifiers + p.conversion;
            // A double needs at most 309 integer digits, plus 99 decimals and the rest.
            wchar_t buffer[512];
            const int written = std::swprintf(buffer, sizeof buffer / sizeof buffer[0], format.c_str(), value);
            // A negative count means that formatting failed and the buffer cannot be used; the
            // placeholder then vanishes from the text.
            return written < 0 ? std::wstring() : std::wstring(buffer);
        });
}

std::wstring translate(std::string_view key)
{
    return Translator::translate(key);
}

std::wstring scaledText(double amount, const char* const keys[4])
{
    double value = std::fabs(amount);
    int divisions = 0;
    while (value >= 1024) {
        value /= 1024;
        if (++divisions > 3)
            return L"???";
    }
    return fillNumber(translate(keys[divisions]), value);
}

// The element after the last separator. Game paths may come with either
// separator, whatever the platform the updater runs on.
std::wstring lastElement(const std::wstring& path)
{
    // Trailing separators are skipped first, so "game\data/" gives "data" and not an empty name.
    // An empty path, or one made of separators alone, gives an empty string, for which
    // fileAccessMessage() uses its text without a file name.
    const size_t end = path.find_last_not_of(L"/\\");
    if (end == std::wstring::npos)
        return std::wstring();
    const size_t separator = path.find_last_of(L"/\\", end);
    const size_t start = separator == std::wstring::npos ? 0 : separator + 1;
    return path.substr(start, end + 1 - start);
}

FormattedError fileAccessMessage(const std::wstring& file)
{
    FormattedError formatted;
    formatted.text = file.empty() ? translate("I18N_CANT_ACCESS_FILE")
                                  : fillText(translate("I18N_CANT_ACCESS_FILE_WITH_FILENAME"), file);
    formatted.helpUrl = AbstractUpdateErrorNotifier::helpUrl(kHelpCantAccessFile);
    formatted.answers = kCancelHelp;
    return formatted;
}

// The help answer stays in the set even when helpUrl() could not confirm the page and returned an
// empty address.
FormattedError withHelp(std::string_view key, uint32_t helpId, int32_t answers)
{
    return {translate(key), AbstractUpdateErrorNotifier::helpUrl(helpId), answers, std::wstring()};
}

FormattedError withoutHelp(std::wstring text)
{
    return {std::move(text), std::wstring(), kCancel, std::wstring()};
}

// The concrete error when the kind and the class agree. An assignment between
// errors copies only the kind, so the kind alone proves nothing.
template <class Error>
const Error* as(const AbstractUpdateError& error)
{
    return error.kind() == Error::KIND ? dynamic_cast<const Error*>(&error) : nullptr;
}

FormattedError genericError()
{
    LOG_ERROR(L"Erreur generique");
    return withoutHelp(translate("I18N_GENERIC_BLOCKING_ERROR"));
}

} // namespace

void AbstractUpdateErrorNotifier::notifyError(const std::shared_ptr<const AbstractUpdateError>& error,
                                              AnswerFunction answer)
{
    notify(formatError(error), std::move(answer));
}

AbstractUpdateErrorNotifier::FormattedError
AbstractUpdateErrorNotifier::formatError(const std::shared_ptr<const AbstractUpdateError>& error)
{
    // A null pointer still produces a message, so notifyError() does not leave the player without
    // one.
    return error ? formatError(*error) : genericError();
}

void AbstractUpdateErrorNotifier::notifyPatchError(PatchDefinitionsLoadingResult loadingResult,
                                                   const DownloadResult& lastDefinitionsDownload,
                                                   AnswerFunction answer)
{
    // Nothing is shown on success, and the answer function is dropped without being called.
    if (loadingResult == LOADING_OK)
        return;
    notify(formatPatchError(loadingResult, lastDefinitionsDownload), std::move(answer));
}

AbstractUpdateErrorNotifier::FormattedError AbstractUpdateErrorNotifier::formatError(const AbstractUpdateError& error)
{
    if (const auto* download = as<DownloadUpdateError>(error))
        return formatDownloadError(download->result, download->vantorFile);
    if (const auto* unflatting = as<UnflattingUpdateError>(error)) {
        const std::wstring name = lastElement(unflatting->archive);
        LOG_ERROR(L"Impossible de decompresser un patch : %s", name);
        return fileAccessMessage(name);
    }
    if (const auto* missing = as<MissingFileUpdateError>(error)) {
        LOG_ERROR(L"Fichier Manquant : %s", missing->file);
        // The log keeps the whole path, while the player sees the file name alone.
        return fileAccessMessage(lastElement(missing->file));
    }
    if (const auto* locked = as<FileLockUpdateError>(error)) {
        LOG_DEBUG(L"Fichier locke %s", locked->file);
        // The whole path: the player has to find the file that is held open.
        return fileAccessMessage(locked->file);
    }
    if (const auto* symlink = as<SymlinkCreationUpdateError>(error)) {
        LOG_ERROR(L"Impossible de creer un symlink %s>%s", symlink->link, symlink->target);
        return fileAccessMessage(lastElement(symlink->link));
    }
    if (const auto* badCrc = as<ActionBadCRCError>(error)) {
        LOG_DEBUG(L"Fichier corrompu CRC %s", badCrc->file);
        return withHelp("I18N_FILE_BAD_POST_CRC", kHelpBadPostCrc, kCancelReinstallHelp);
    }
    if (const auto* diskSpace = as<DiskSpaceUpdateError>(error)) {
        LOG_DEBUG(L"Disque plein (requis %lu, disk: %lu)", static_cast<unsigned long>(diskSpace->required),
                  static_cast<unsigned long>(diskSpace->available));
        // Modulo 2^32 on purpose: the fields are the low halves of 64-bit counts.
        const uint32_t missing = diskSpace->required - diskSpace->available;
        // The wrapped subtraction holds across the 4 GiB mark: with 4294968296 bytes required and
        // 4294967000 free, the fields contain 1000 and 4294967000, and missing comes out as 1296.
        // sizeText() turns that into kilobytes before it is inserted as text.
        return withoutHelp(fillText(translate("I18N_DISK_FULL_DETAILLED"), sizeText(missing)));
    }
    if (const auto* invalid = as<InvalidPatchUpdateError>(error)) {
        LOG_DEBUG(L"Fichier problematique : %s", invalid->file);
        return withoutHelp(fillText(translate("I18N_INVALID_PATCH"), invalid->file));
    }
    if (const auto* notAuthentic = as<ArchiveNotAuthenticError>(error)) {
        LOG_DEBUG(L"Archive non authentique : %s", notAuthentic->file);
        return withHelp("I18N_ARCHIVE_NOT_AUTHENTIC", kHelpNetProblem, kCancelHelp);
    }
    if (as<UpdaterRuntimeUpdateError>(error)) {
        LOG_DEBUG(L"Erreur interne a l'updater");
        return withoutHelp(translate("I18N_UPDATER_RUNTIME_ERROR"));
    }
    // Reached by an unknown kind, and by an error whose kind no longer fits its class. A
    // FileLockUpdateError assigned from a DiskSpaceUpdateError carries kind 7 but has no byte
    // counts, so no branch above takes it.
    return genericError();
}

AbstractUpdateErrorNotifier::FormattedError
AbstractUpdateErrorNotifier::formatPatchError(PatchDefinitionsLoadingResult loadingResult,
                                              const DownloadResult& lastDefinitionsDownload)
{
    switch (loadingResult) {
    case LOADING_DOWNLOAD_ERROR:
        LOG_ERROR(L"Download error while loading patches definitions");
        // The definitions name the updater's version: a 404 means it is no longer served.
        return formatDownloadError(lastDefinitionsDownload, true);
    case LOADING_NOTHING_PUBLISHED:
        LOG_ERROR(L"The update server has no definitions for an installation from nothing");
        // Nothing installed is never too old: the server is at fault, or the
        // network when even its test page is missing.
        return formatDownloadError(lastDefinitionsDownload, false);
    // The player gets the same text and help page as for a file missing on the server; only the
    // log tells the two apart.
    case LOADING_PARSE_ERROR:
        LOG_ERROR(L"Parse error while loading patches definitions");
        return withHelp("I18N_NETWORK_NET_PROBLEM", kHelpNetProblem, kCancelHelp);
    // Treated like a corrupted file, which makes reinstalling one of the answers.
    case LOADING_INCONSISTENT:
        LOG_ERROR(L"Potential versions consistency invalid");
        return withHelp("I18N_FILE_BAD_POST_CRC", kHelpBadPostCrc, kCancelReinstallHelp);
    // What the network delivered is not what the publisher signed: the
    // player can only wait, or reach another network.
    case LOADING_NOT_SIGNED:
        return withHelp("I18N_UPDATE_NOT_SIGNED", kHelpNetProblem, kCancelHelp);
    case LOADING_BAD_SIGNATURE:
        return withHelp("I18N_UPDATE_BAD_SIGNATURE", kHelpNetProblem, kCancelHelp);
    case LOADING_SIGNED_FOR_ANOTHER_FILE:
        return withHelp("I18N_UPDATE_SIGNED_FOR_ANOTHER_FILE", kHelpNetProblem, kCancelHelp);
    case LOADING_OLDER_PUBLICATION:
        return withHelp("I18N_UPDATE_OLDER_PUBLICATION", kHelpNetProblem, kCancelHelp);
    case LOADING_EXPIRED_PUBLICATION:
        return withHelp("I18N_UPDATE_EXPIRED_PUBLICATION", kHelpNetProblem, kCancelHelp);
    // LOADING_OK also ends here if this is called directly, since only notifyPatchError() filters
    // it out. The result is a default-constructed message without text.
    default:
        LOG_ERROR(L"Error not handled in formatPatchError : %i", static_cast<int>(loadingResult));
        return FormattedError();
    }
}

AbstractUpdateErrorNotifier::FormattedError
AbstractUpdateErrorNotifier::formatDownloadError(const DownloadResult& result, bool vantorFile)
{
    FormattedError formatted = formatDownloadErrorText(result, vantorFile);
    // Filled in here for every class of failure, so the cases in formatDownloadErrorText() need
    // not deal with it.
    formatted.failedAddress = shownAddress(result.url);
    return formatted;
}

// Takes the address apart with libcurl's URL parser, clears the user name and password by setting
// them to null, and puts it together again. If a step fails, the text is used as it came. Control
// characters are escaped in both cases.
std::wstring AbstractUpdateErrorNotifier::shownAddress(const std::wstring& address)
{
    std::wstring shown = address;
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    char* rebuilt = nullptr;
    if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, wideToUtf8(address).c_str(), 0) == CURLUE_OK
        && curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0) == CURLUE_OK
        && curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK
        && curl_url_get(parsed.get(), CURLUPART_URL, &rebuilt, 0) == CURLUE_OK) {
        shown = utf8ToWide(rebuilt);
    }
    // The string from curl_url_get() belongs to the caller and has been converted by now.
    // curl_free() accepts null, so one call serves the failed path too.
    curl_free(rebuilt);
    return logdetail::escapeControls(shown);
}

AbstractUpdateErrorNotifier::FormattedError
AbstractUpdateErrorNotifier::formatDownloadErrorText(const DownloadResult& result, bool vantorFile)
{
    const DownloadErrorClass errorClass = classifyDownloadError(result, vantorFile);
    // There is no default label, so a compiler can warn when an enumerator has no case; a value
    // outside the enumeration falls through to the log line below.
    switch (errorClass) {
    case UNSUPPORTED_VERSION:
        return withHelp("I18N_UNSUPPORTED_VERSION", kHelpUnsupportedVersion, kCancelReinstallHelp);
    case LOCAL_FILE_NOT_WRITABLE:
        return withHelp("I18N_CANT_ACCESS_FILE", kHelpCantAccessFile, kCancelHelp);
    case SERVER_FILE_MISSING:
        return withHelp("I18N_NETWORK_NET_PROBLEM", kHelpNetProblem, kCancelHelp);
    // The one class that offers a retry, next to the proxy settings.
    case NETWORK_UNREACHABLE:
        return withHelp("I18N_NETWORK_UNREACHABLE", kHelpNetworkUnreachable, kCancelProxyRetryHelp);
    case ACCESS_REFUSED:
        return withHelp("I18N_NETWORK_ERROR", kHelpNetworkError, kCancelProxyHelp);
    }
    LOG_ERROR(L"Unsupported case %d", static_cast<int>(errorClass));
    return FormattedError();
}

AbstractUpdateErrorNotifier::DownloadErrorClass
AbstractUpdateErrorNotifier::classifyDownloadError(const DownloadResult& result, bool vantorFile)
{
    switch (result.status) {
    case DL_NETWORK_ERROR: {
        const std::wstring curlText = utf8ToWide(curl_easy_strerror(static_cast<CURLcode>(result.curlCode)));
        LOG_ERROR(L"CURL error code [%i] %s", static_cast<int>(result.curlCode), curlText);
        // 23: our write callback refused the data, so the local file is at fault.
        return result.curlCode == kCurlWriteError ? LOCAL_FILE_NOT_WRITABLE : NETWORK_UNREACHABLE;
    }
    case DL_HTTP_ERROR:
        LOG_ERROR(L"%s : Http error : %i", result.url, static_cast<int>(result.httpCode));
        // 407 is a proxy asking for authentication and 403 a plain refusal. Both lead to the
        // answers with the proxy settings but without a retry.
        if (result.httpCode == 403 || result.httpCode == 407)
            return ACCESS_REFUSED;
        // A 404 has three outcomes. If the test page cannot be loaded, the network is blamed; if
        // it can, the updater's own file means an unsupported version and any other file is
        // missing on the server. The test is a further network request, made for this code alone.
        if (result.httpCode == 404) {
            LOG_ERROR(L"URL Not found.");
            // Only a working network makes the 404 the server's doing.
            if (NetDownloader::testNetwork())
                return vantorFile ? UNSUPPORTED_VERSION : SERVER_FILE_MISSING;
            LOG_ERROR(L"Unable to load default test page. Probably a network problem");
            return NETWORK_UNREACHABLE;
        }
        // Other HTTP codes, such as 500, count as an unreachable network, so the player can try
        // again.
        return NETWORK_UNREACHABLE;
    case DL_UNABLE_TO_OPEN_OUTPUT_STREAM:
        LOG_ERROR(L"DL_UNABLE_TO_OPEN_OUTPUT_STREAM");
        return LOCAL_FILE_NOT_WRITABLE;
    // A status without a case of its own still gets a class, and with it a message, while the log
    // keeps the three raw codes.
    default:
        LOG_ERROR(L"Unhandled DownloadError : %i %i %i", static_cast<int>(result.status),
                  static_cast<int>(result.curlCode), static_cast<int>(result.httpCode));
        return NETWORK_UNREACHABLE;
    }
}

std::wstring AbstractUpdateErrorNotifier::helpUrl(uint32_t helpId)
{
    const std::wstring os = VantorConfiguration::getInstance()->getProperty(L"OS_NAME");
    // Help id 1262 becomes 1264 on Linux and 1263 on macOS; any other OS_NAME keeps 1262.
    const uint32_t platformOffset = os == L"LINUX" ? 2 : os == L"MACOS" ? 1 : 0;
    std::wstring address = helpSite() + L"/%lang/faq/%id";
    replaceAll(address, L"%id", std::to_wstring(helpId + platformOffset));
    replaceAll(address, L"%lang", i18n::effectiveLanguageCode());
    // An address is returned only after the check has accepted it. helpSite() has released its
    // mutex by then, so a slow check does not hold up other threads there.
    return UrlChecker::checkUrl(address, kHelpCheckTimeoutMs) ? address : std::wstring();
}

std::wstring AbstractUpdateErrorNotifier::sizeText(uint64_t bytes)
{
    // The order matters, as scaledText() indexes by the number of divisions: 5242880 bytes are
    // divided twice and shown as 5 with the megabyte text.
    static const char* const keys[4] = {"I18N_BYTE", "I18N_KILOBYTE", "I18N_MEGABYTE", "I18N_GIGABYTE"};
    return scaledText(static_cast<double>(bytes), keys);
}

std::wstring AbstractUpdateErrorNotifier::speedText(double bytesPerSecond)
{
    static const char* const keys[4] = {"I18N_BYTE_SEC", "I18N_KILOBYTE_SEC", "I18N_MEGABYTE_SEC",
                                        "I18N_GIGABYTE_SEC"};
    return scaledText(bytesPerSecond, keys);
}

std::wstring AbstractUpdateErrorNotifier::helpSite()
{
    // The address is returned by value, so callers can use it after the lock is gone.
    std::lock_guard<std::mutex> guard(helpSiteMutex);
    return helpSiteOverride.empty() ? utf8ToWide(VANTOR_DOWNLOAD_SCHEME "://" VANTOR_SUPPORT_SITE_HOST)
                                    : helpSiteOverride;
}

void AbstractUpdateErrorNotifier::setHelpSiteForTesting(const std::wstring& address)
{
    std::lock_guard<std::mutex> guard(helpSiteMutex);
    helpSiteOverride = address;
}

} // namespace Vantor
