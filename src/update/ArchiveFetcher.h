#pragma once

#include "CheckSumToolkit.h"
#include "net/Downloader.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Vantor {

class AbstractUpdateError;
struct PatchArchive;

// Brings one patch archive into the temporary directory, as
// VANTOR_TEMP_DIR/<last element of its location>:
// - its locations are tried in order; only when every one failed is an error
//   reported, the last location's, since a front end told of a failure ends
//   the update;
// - a partial file is resumed when its CRC side file (<archive>.crc, written
//   before any byte arrives) names this archive's CRC and it is no larger
//   than the archive; otherwise it is fetched afresh;
// - the whole file's CRC-32 must match; a resumed file that does not is
//   deleted and fetched once more from the same location, a fresh one that
//   does not fails that location;
// - a location whose last element could not be a plain file name is refused;
//   a link at the archive's name is removed, never written through.
// An interrupted transfer is reported and ends the fetch with
// boost::thread_interrupted: no other location is tried.
class ArchiveFetcher : private NetDownloaderListener, private CheckSumListener {
public:
    struct TransferSpeed {
        float current = 0.0f; // bytes a second over the last report
        float average = 0.0f; // bytes a second since the transfer began, resumed bytes included
    };

    // Told on the fetching thread.
    class Listener {
    public:
        virtual ~Listener() = default;
        // A location is about to be tried: the fraction starts over.
        virtual void fetchAttemptStarted() = 0;
        // The archive's bytes on disk, resumed ones included, during a transfer.
        virtual void archiveBytesChanged(uint64_t bytes) = 0;
        // How far this attempt is, from 0 to 1: the transfer first, then the
        // CRC check, each weighted by the bytes it handles. speed only
        // during a transfer whose size is known.
        virtual void fetchProgressed(float fraction, const std::optional<TransferSpeed>& speed) = 0;
        virtual void fetchFailed(std::shared_ptr<AbstractUpdateError> error) = 0;
    };

    ArchiveFetcher(const DownloaderFactory& downloaders, Listener& listener);

    // The local file, whole and with the archive's CRC; nothing once every
    // location failed and the failure was reported.
    std::optional<boost::filesystem::path> fetch(const PatchArchive& archive);

    // Where an archive fetched from a location lands (empty when the
    // location names no file), and its CRC side file.
    static boost::filesystem::path localArchivePath(const std::wstring& url);
    static boost::filesystem::path crcSideFilePath(const boost::filesystem::path& archive);

private:
    enum class Attempt { Fetched, Failed, RetryAfresh };

    // One attempt at one location. A failure is handed back in failure, not
    // reported: another location may still serve the archive.
    Attempt attempt(const PatchArchive& archive, const std::wstring& url, boost::filesystem::path& localFile,
                    std::shared_ptr<AbstractUpdateError>& failure);
    Attempt transferAndCheck(const PatchArchive& archive, const std::wstring& url,
                             const boost::filesystem::path& file, std::shared_ptr<AbstractUpdateError>& failure);
    // Bytes already there that belong to this archive; the side file is
    // (re)written whenever the fetch starts afresh.
    uint64_t prepareLocalFile(const PatchArchive& archive, const boost::filesystem::path& file, bool& resumed);
    std::shared_ptr<AbstractUpdateError> downloadFailed(const DownloadResult& result, const std::wstring& url,
                                                        const boost::filesystem::path& file) const;

    void onDownloadProgress(uint64_t downloaded, uint64_t sinceLastBytes, uint64_t total,
                            std::chrono::microseconds sinceLastTime, std::chrono::microseconds sinceStart) override;
    void onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes) override;

    const DownloaderFactory& downloaders_;
    Listener& listener_;
    uint64_t resumeOffset_ = 0;
    // The part of the attempt's fraction the current stage fills, and where it starts.
    float stageScale_ = 1.0f;
    float stageOffset_ = 0.0f;
};

} // namespace Vantor
