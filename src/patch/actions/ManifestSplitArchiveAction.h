#pragma once

#include "CheckSumToolkit.h"
#include "patch/ManifestAction.h"

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vantor {

class ArchiveReader;
class K2PWriter;
class ManifestActionListener;

// Splits one game archive of the older layout into several archives of the
// current layout, each with a chosen subset of the entries and properties of
// its own. Every destination is built beside the archive's files and takes
// its place only once its CRC is right. The source stays (a later remove
// action deletes it); when it is already gone, destinations that all carry
// their CRC tell a split that an earlier attempt finished.
class ManifestSplitArchiveAction : public ManifestAction, public CheckSumListener {
public:
    // One archive to write.
    struct DestArchive {
        uint32_t crc = 0;
        // Relative to the installation.
        std::wstring path;
        // The action's "destFormat"; every destination is written in the
        // current layout whatever it says.
        std::wstring format;
        // In the order written; see the renaming in the .cpp.
        std::vector<std::pair<std::wstring, std::wstring>> properties;
        // Entry names of the source, in the order they are written.
        std::vector<std::wstring> files;
    };

    // Name of the archive under construction in the patch working directory.
    static constexpr const wchar_t* kTempFileName = L"k2pSplitTreatmentTmp.k2p";
    // Bytes are copied in chunks as large as the report step, within these
    // bounds (the largest without a listener): a system call for every
    // 4 KiB costs more than the copy itself, and a chunk never spans more
    // than one report.
    static constexpr size_t kMinimumCopyChunk = 4096;
    static constexpr size_t kMaximumCopyChunk = 256 * 1024;
    // Progress is throttled to about this many reports per action.
    static constexpr uint32_t kReportsPerAction = 400;

    ManifestSplitArchiveAction(uint32_t sourceCrc, std::wstring source, std::wstring sourceFormat,
                               std::vector<DestArchive> destinations);
    ~ManifestSplitArchiveAction() override;

    // Needs "sourceCrc", "sourceFormat", "source", "destFormat", and "path"
    // and "crc" on every "dest" (and "name" and "value" on their
    // properties); weighs the source, else the destinations already there.
    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    int execute(const InstallationContext& context) override;
    void onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes) override;

    uint32_t sourceCrc() const { return sourceCrc_; }
    const std::wstring& source() const { return source_; }
    const std::wstring& sourceFormat() const { return sourceFormat_; }
    const std::vector<DestArchive>& destinations() const { return destinations_; }

private:
    // Whether every destination is in place with its CRC; the action then
    // weighs what it checked.
    bool alreadySplit(const std::vector<boost::filesystem::path>& destinations);
    void writeDestination(ArchiveReader& reader, const DestArchive& destination,
                          const boost::filesystem::path& target, const boost::filesystem::path& temporary);
    void copyEntry(ArchiveReader& reader, K2PWriter& writer, const std::wstring& name);
    void reportProgress(float doneInAction);

    uint32_t sourceCrc_;
    std::wstring source_;
    std::wstring sourceFormat_;
    std::vector<DestArchive> destinations_;

    ManifestActionListener* listener_ = nullptr;
    float crcScale_ = 0.0f;
    float crcOffset_ = 0.0f;
    // Copy progress: bytes between two reports, bytes copied so far over
    // all destinations, and where the current destination's reports start.
    uint32_t reportStep_ = 0;
    uint64_t sinceReport_ = 0;
    uint64_t totalCopied_ = 0;
    float base_ = 0.0f;
    std::vector<char> chunk_;
    // The last value reported in this run; see reportProgress.
    float reported_ = 0.0f;
};

} // namespace Vantor
