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

class K2PWriter;
class ManifestActionListener;

// Packs loose installed files into one game archive of the current layout.
// The archive is built beside the archive's files and replaces the
// installed one only once its CRC is right; the inputs stay in place. A
// destination that already carries its CRC is an earlier attempt's work.
class ManifestRegroupArchiveAction : public ManifestAction, public CheckSumListener {
public:
    // One loose file and the entry it becomes.
    struct RegroupInput {
        // Relative to the installation.
        std::wstring pathOnDisk;
        // The entry name.
        std::wstring pathInArchive;
        uint32_t crc = 0;
    };

    // Name of the archive under construction in the patch working directory.
    static constexpr const wchar_t* kTempFileName = L"k2pRegroupTreatmentTmp.k2p";
    // Bytes are copied in chunks as large as the report step, within these
    // bounds (the largest without a listener): a system call for every
    // 4 KiB costs more than the copy itself, and a chunk never spans more
    // than one report.
    static constexpr size_t kMinimumCopyChunk = 4096;
    static constexpr size_t kMaximumCopyChunk = 256 * 1024;
    // Progress is throttled to about this many reports per action.
    static constexpr uint32_t kReportsPerAction = 400;

    ManifestRegroupArchiveAction(uint32_t destCrc, std::wstring destArchive, std::wstring destFormat,
                                 std::vector<std::pair<std::wstring, std::wstring>> properties,
                                 std::vector<RegroupInput> inputs);

    // Needs "destCrc", "destFormat" and "destArchive", "name" and "value" on
    // every property, "pathOnDisk", "pathInArchive" and "crc" on every "f";
    // weighs the destination, else 1 and the inputs already there.
    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    int execute(const InstallationContext& context) override;
    void onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes) override;

    uint32_t destCrc() const { return destCrc_; }
    const std::wstring& destArchive() const { return destArchive_; }
    const std::wstring& destFormat() const { return destFormat_; }
    const std::vector<std::pair<std::wstring, std::wstring>>& properties() const { return properties_; }
    const std::vector<RegroupInput>& inputs() const { return inputs_; }

private:
    void checkInputs(const std::vector<boost::filesystem::path>& files);
    void writeArchive(const std::vector<boost::filesystem::path>& files, const boost::filesystem::path& temporary);
    void copyInput(K2PWriter& writer, const RegroupInput& input, const boost::filesystem::path& file);
    void installArchive(const boost::filesystem::path& target, const boost::filesystem::path& temporary);
    void reportProgress(float doneInAction);

    uint32_t destCrc_;
    std::wstring destArchive_;
    std::wstring destFormat_;
    std::vector<std::pair<std::wstring, std::wstring>> properties_;
    std::vector<RegroupInput> inputs_;

    ManifestActionListener* listener_ = nullptr;
    float crcScale_ = 0.0f;
    float crcOffset_ = 0.0f;
    // Copy progress: bytes between two reports, bytes copied so far.
    uint32_t reportStep_ = 0;
    uint64_t sinceReport_ = 0;
    uint64_t copied_ = 0;
    std::vector<char> chunk_;
    // The last value reported in this run; see reportProgress.
    float reported_ = 0.0f;
};

} // namespace Vantor
