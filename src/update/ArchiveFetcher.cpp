#include "update/ArchiveFetcher.h"

#include "core/AbstractUpdateError.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "platform/FileStreams.h"
#include "system/FilesystemUtility.h"
#include "system/OwnFile.h"
#include "system/Sha256.h"
#include "update/PatchDefinition.h"
#include "update/UpdateAuthentication.h"

#include <boost/thread/thread.hpp>

#include <cstdlib>
#include <iterator>
#include <optional>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

// The last path element of a location, without query or fragment; empty
// when that element could not be a plain file name in the temporary
// directory (the locations come from the server's definitions).
std::wstring lastPathElement(const std::wstring& url)
{
    std::wstring path = url.substr(0, url.find_first_of(L"?#"));
    std::wstring name = path.substr(path.find_last_of(L'/') + 1);
    if (name.empty() || name == L"." || name == L".." || name.find(L'\\') != std::wstring::npos)
        return {};
    return name;
}

// 0 when the file is missing or does not start with hexadecimal digits. A
// link at the name is no side file of ours: it vouches for nothing.
uint32_t readCrcSideFile(const fs::path& path)
{
    if (FilesystemUtility::isSymbolicLink(path))
        return 0;
    std::ifstream stream = platform::openInputStream(path);
    char text[9] = {};
    stream.read(text, 8);
    if (stream.gcount() == 0)
        return 0;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
}

void writeCrcSideFile(const fs::path& path, uint32_t crc)
{
    OwnFile file(path);
    file.stream() << CheckSumToolkit::crcToString(crc, -1);
    if (!file.close())
        LOG_ERROR(L"Unable to write %s", path.wstring());
}

} // namespace

ArchiveFetcher::ArchiveFetcher(const DownloaderFactory& downloaders, Listener& listener)
    : downloaders_(downloaders), listener_(listener)
{
}

fs::path ArchiveFetcher::localArchivePath(const std::wstring& url)
{
    const std::wstring name = lastPathElement(url);
    if (name.empty())
        return {};
    return fs::path(VantorConfiguration::getInstance()->getProperty(L"VANTOR_TEMP_DIR")) / name;
}

fs::path ArchiveFetcher::crcSideFilePath(const fs::path& archive)
{
    return fs::path(archive.wstring() + L".crc");
}

std::optional<fs::path> ArchiveFetcher::fetch(const PatchArchive& archive)
{
    std::shared_ptr<AbstractUpdateError> failure;
    for (auto location = archive.paths.begin(); location != archive.paths.end(); ++location) {
        fs::path localFile;
        Attempt outcome = attempt(archive, *location, localFile, failure);
        // A second attempt on the same location only after a resumed file
        // turned out wrong and was deleted.
        if (outcome == Attempt::RetryAfresh)
            outcome = attempt(archive, *location, localFile, failure);
        if (outcome == Attempt::Fetched)
            return localFile;
        if (std::next(location) != archive.paths.end())
            LOG_WARN(L"Archive location %s failed, trying the next location %s", *location, *std::next(location));
    }
    if (!failure) {
        LOG_ERROR(L"No location to download the archive from");
        failure = std::make_shared<DownloadUpdateError>(DownloadResult{}, std::wstring(), std::wstring(), 0, false);
    }
    listener_.fetchFailed(failure);
    return std::nullopt;
}

ArchiveFetcher::Attempt ArchiveFetcher::attempt(const PatchArchive& archive, const std::wstring& url,
                                                fs::path& localFile, std::shared_ptr<AbstractUpdateError>& failure)
{
    listener_.fetchAttemptStarted();
    const fs::path file = localArchivePath(url);
    resumeOffset_ = 0;
    if (file.empty()) {
        LOG_ERROR(L"Archive location %s names no file : refused", url);
        DownloadResult refused;
        refused.url = url;
        failure = std::make_shared<DownloadUpdateError>(refused, url, std::wstring(), 0, false);
        return Attempt::Failed;
    }
    LOG_DEBUG(L"Tentative de download de %s vers %s", url, file.wstring());
    const Attempt outcome = transferAndCheck(archive, url, file, failure);
    if (outcome == Attempt::Fetched)
        localFile = file;
    return outcome;
}

ArchiveFetcher::Attempt ArchiveFetcher::transferAndCheck(const PatchArchive& archive, const std::wstring& url,
                                                         const fs::path& file,
                                                         std::shared_ptr<AbstractUpdateError>& failure)
{
    DownloadResult result;
    result.url = url;
    try {
        if (!FilesystemUtility::createOwnDirectory(file.parent_path())) {
            result.status = DL_UNABLE_TO_OPEN_OUTPUT_FILE;
            failure = downloadFailed(result, url, file);
            return Attempt::Failed;
        }
        bool resumed = false;
        resumeOffset_ = prepareLocalFile(archive, file, resumed);

        // The transfer and the check share the attempt by the bytes each
        // handles, a transferred byte counting twice a checked one.
        const float size = static_cast<float>(archive.size);
        const float remaining = static_cast<float>(archive.size - resumeOffset_);
        const float transferPart = (2.0f * remaining) / (size + 2.0f * remaining);
        const float checkPart = size / (size + 2.0f * remaining);

        if (archive.size != resumeOffset_) {
            stageScale_ = transferPart;
            stageOffset_ = 0.0f;
            result = downloaders_.create(this)->download(url, file.wstring(), resumeOffset_, archive.size);
            if (result.interrupted)
                throw boost::thread_interrupted();
            if (result.status != DL_OK) {
                failure = downloadFailed(result, url, file);
                return Attempt::Failed;
            }
        }

        LOG_DEBUG(L"Checking crc for file %s. Expected : %08lX", file.wstring(), static_cast<unsigned long>(archive.crc));
        stageScale_ = checkPart;
        stageOffset_ = transferPart;
        // Where updates are signed, the archive's SHA-256 is taken in the
        // same reading as its CRC.
        std::optional<Sha256> digest;
        if (UpdateAuthentication::required())
            digest.emplace();
        const uint32_t crc =
            digest ? CheckSumToolkit::computeFileCrc(
                         file, this, [&digest](const char* data, size_t count) { digest->update(data, count); })
                   : CheckSumToolkit::computeFileCrc(file, this);
        if (crc == archive.crc && digest && !UpdateAuthentication::sameDigest(archive.sha256, digest->hexDigest())) {
            LOG_ERROR(L"Downloaded file %s is not the archive the signed definitions name", file.wstring());
            // A resumed file may hold the bytes of an earlier, damaged
            // transfer: one fresh download decides.
            if (resumed) {
                FilesystemUtility::removeIfExists(file);
                return Attempt::RetryAfresh;
            }
            FilesystemUtility::removeIfExists(file);
            failure = std::make_shared<ArchiveNotAuthenticError>(file.wstring());
            return Attempt::Failed;
        }
        if (crc == archive.crc) {
            LOG_DEBUG(L"Crc check Ok for %s", file.wstring());
            return Attempt::Fetched;
        }
        LOG_ERROR(L"Downloaded file has invalid Crc.");
        if (resumed) {
            LOG_WARN(L"File must be suppressed and download sequence done again.");
            FilesystemUtility::removeIfExists(file);
            return Attempt::RetryAfresh;
        }
        // Reported when no other location serves the archive: without a
        // report the run would end with nobody told why, and the update
        // would wait for an answer that never comes.
        failure = std::make_shared<ActionBadCRCError>(file.wstring(), archive.crc, crc);
        return Attempt::Failed;
    } catch (const boost::thread_interrupted&) {
        LOG_INFO(L"Recuperation archive online interrompu");
        // The request was used up by the transfer; the run must still end,
        // and no other location is tried.
        listener_.fetchFailed(downloadFailed(result, url, file));
        throw;
    } catch (const std::exception& exception) {
        LOG_DEBUG(L"Download of %s stopped : %s", url, utf8ToWide(exception.what()));
        failure = downloadFailed(result, url, file);
        return Attempt::Failed;
    }
}

uint64_t ArchiveFetcher::prepareLocalFile(const PatchArchive& archive, const fs::path& file, bool& resumed)
{
    const fs::path sideFile = crcSideFilePath(file);
    resumed = false;
    // What a link at the archive's name leads to is nothing downloaded here:
    // resuming would append to it.
    if (FilesystemUtility::isSymbolicLink(file))
        FilesystemUtility::removeIfExists(file);
    if (!FilesystemUtility::exists(file)) {
        writeCrcSideFile(sideFile, archive.crc);
        return 0;
    }
    const uint32_t sideCrc = readCrcSideFile(sideFile);
    if (sideCrc != 0 && sideCrc == archive.crc) {
        const uint64_t size = FilesystemUtility::fileSize(file);
        if (size <= archive.size) {
            if (size == archive.size)
                LOG_INFO(L"File %s already present", file.wstring());
            else
                LOG_INFO(L"Resuming file %s from position %llu", file.wstring(), static_cast<unsigned long long>(size));
            resumed = true;
            return size;
        }
        LOG_ERROR(L"Local file has a greater size than expected final size. Restarting download");
    } else {
        LOG_WARN(L"File %s present but incorrect crc Restarting download", file.wstring());
    }
    FilesystemUtility::removeIfExists(file);
    writeCrcSideFile(sideFile, archive.crc);
    return 0;
}

std::shared_ptr<AbstractUpdateError> ArchiveFetcher::downloadFailed(const DownloadResult& result,
                                                                    const std::wstring& url,
                                                                    const fs::path& file) const
{
    LOG_ERROR(L"Recuperation archive online en echec");
    return std::make_shared<DownloadUpdateError>(result, url, file.wstring(), resumeOffset_, false);
}

void ArchiveFetcher::onDownloadProgress(uint64_t downloaded, uint64_t sinceLastBytes, uint64_t total,
                                        std::chrono::microseconds sinceLastTime, std::chrono::microseconds sinceStart)
{
    const uint64_t archiveBytes = resumeOffset_ + downloaded;
    listener_.archiveBytesChanged(archiveBytes);
    if (total == 0)
        return;
    // total is what this transfer announced, the rest of a resumed file: the
    // transfer's own fraction fills its stage.
    const auto lastMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceLastTime).count();
    const auto startMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    TransferSpeed speed;
    speed.current = lastMilliseconds == 0
                        ? 0.0f
                        : static_cast<float>(sinceLastBytes) * 1000.0f / static_cast<float>(lastMilliseconds);
    speed.average = startMilliseconds == 0
                        ? 0.0f
                        : static_cast<float>(archiveBytes) * 1000.0f / static_cast<float>(startMilliseconds);
    listener_.fetchProgressed(static_cast<float>(downloaded) / static_cast<float>(total) * stageScale_ + stageOffset_,
                              speed);
}

void ArchiveFetcher::onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes)
{
    const float done = totalBytes == 0 ? 0.0f : static_cast<float>(bytesDone) / static_cast<float>(totalBytes);
    listener_.fetchProgressed(stageOffset_ + stageScale_ * done, std::nullopt);
}

} // namespace Vantor
