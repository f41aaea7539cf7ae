/*
 * Decides whether bytes from the update server may be used, in a fixed order: signature present,
 * signature matching the bytes, file and game names, publication time, then expiry. The first
 * failed check is logged and returned; an empty result means accepted. Only a file that passes
 * them all can move the remembered publication time forward. That time lives in a small text file
 * read afresh for each check, so separate objects using the same file share it.
 */
#include "update/UpdateAuthentication.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "platform/FileStreams.h"
#include "system/CodeSignature.h"
#include "system/FilesystemUtility.h"
#include "update/TrustedComment.h"

#include <vantor/BuildSettings.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <charconv>

namespace fs = boost::filesystem;

namespace Vantor {

namespace {

// Atomic, so that a test can set it while another thread asks required().
std::atomic<bool> requiredByTest{false};

// A count of seconds written in decimal digits only.
std::optional<uint64_t> seconds(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    uint64_t value = 0;
    const char* end = text->data() + text->size();
    // from_chars takes no sign or leading blank here and reports overflow; comparing stop with end
    // refuses trailing characters, so "17x" gives nothing rather than 17.
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

uint64_t systemSeconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

void logRefusal(const std::string& fileName, const wchar_t* reason)
{
    LOG_ERROR(L"File %s from the update server refused : %s", utf8ToWide(fileName), reason);
}

} // namespace

bool UpdateAuthentication::required()
{
    return VANTOR_SIGNED_UPDATES != 0 || requiredByTest.load();
}

// Passing false cannot switch the checks off in a build whose VANTOR_SIGNED_UPDATES is nonzero.
void UpdateAuthentication::requireForTesting(bool required)
{
    requiredByTest = required;
}

UpdateAuthentication::UpdateAuthentication()
    : UpdateAuthentication(fs::absolute(kMemoryFileName, FilesystemUtility::workingDirectory()), systemSeconds)
{
}

UpdateAuthentication::UpdateAuthentication(fs::path memoryFile, Clock clock)
    : memoryFile_(std::move(memoryFile))
    , clock_(std::move(clock))
{
}

std::optional<AuthenticityProblem> UpdateAuthentication::checkServerFile(const std::string& fileName,
                                                                         const std::string& bytes,
                                                                         const std::optional<std::string>& signature)
{
    if (!signature) {
        logRefusal(fileName, L"no signature");
        return AuthenticityProblem::Unsigned;
    }
    const std::optional<std::string> comment = verifiedPublisherComment(bytes, *signature);
    if (!comment) {
        logRefusal(fileName, L"the signature is not the publisher's signature of this file");
        return AuthenticityProblem::BadSignature;
    }
    return checkComment(fileName, *comment);
}

std::optional<AuthenticityProblem> UpdateAuthentication::checkComment(const std::string& fileName,
                                                                      const std::string& text)
{
    const TrustedComment comment = TrustedComment::parse(text);
    const std::wstring game = VantorConfiguration::getInstance()->getProperty(L"GAME_INTERNAL_NAME");
    // A missing or repeated field compares unequal to the expected text, so it is refused like a
    // wrong name.
    if (comment.field(TrustedComment::kFile) != fileName
        || comment.field(TrustedComment::kGame) != wideToUtf8(game)) {
        logRefusal(fileName, L"signed as another file or for another game");
        return AuthenticityProblem::WrongFile;
    }
    const std::optional<uint64_t> published = seconds(comment.field(TrustedComment::kTimestamp));
    if (!published) {
        logRefusal(fileName, L"the signature gives no publication time");
        return AuthenticityProblem::WrongFile;
    }
    // An equal time passes, so that files of one publication can be taken one after another: with
    // 1700000000 remembered, 1700000000 is accepted and 1699999999 refused.
    if (*published < newestPublication()) {
        logRefusal(fileName, L"published before a publication already taken");
        return AuthenticityProblem::Rollback;
    }
    const std::optional<std::string> expiresText = comment.field(TrustedComment::kExpires);
    if (expiresText) {
        const std::optional<uint64_t> expires = seconds(expiresText);
        // An expiry that is not a plain number is refused as expired, and the expiry second itself
        // is already too late.
        if (!expires || *expires <= clock_()) {
            logRefusal(fileName, L"expired");
            return AuthenticityProblem::Expired;
        }
    }
    remember(*published);
    return std::nullopt;
}

uint64_t UpdateAuthentication::newestPublication() const
{
    std::ifstream file = platform::openInputStream(memoryFile_);
    std::string text;
    if (!file || !std::getline(file, text))
        return 0;
    // Unreadable text counts as no publication taken: the memory guards
    // against replays from the network, not against this machine's users.
    return seconds(text).value_or(0);
}

// A failed write is logged and does not change the verdict on the file just checked.
void UpdateAuthentication::remember(uint64_t timestamp)
{
    // Keeps the stored time from going down, and spares a write when it is unchanged.
    if (timestamp <= newestPublication())
        return;
    fs::path temporary = memoryFile_;
    temporary += ".tmp";
    std::wstring failure;
    if (!FilesystemUtility::replaceFileDurably(memoryFile_, temporary, std::to_string(timestamp) + "\n", false,
                                               failure))
        LOG_ERROR(L"Unable to remember the publication time in %s : %s", memoryFile_.wstring(), failure);
}

bool UpdateAuthentication::sameDigest(const std::string& expected, const std::string& actual)
{
    // The length test keeps an empty or shortened expected digest from matching an equally short
    // actual one.
    return expected.size() == 64 && boost::algorithm::iequals(expected, actual);
}

} // namespace Vantor
