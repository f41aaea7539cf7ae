#pragma once

#include "CheckSumToolkit.h"
#include "patch/ManifestAction.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Vantor {

class ManifestActionListener;

// Updates an installed file in place from a VCDIFF delta that the archive
// brings. The old file's CRC tells a file that an earlier attempt already
// patched, so running the manifest again succeeds; the result is built
// beside the archive's files and only replaces the installed file once its
// CRC is right, so a failed attempt leaves the installation as it was.
class ManifestPatchAction : public ManifestAction, public CheckSumListener {
public:
    // Name of the decoder's output in the patch working directory.
    static constexpr const wchar_t* kTempFileName = L"tempFileDiff.patch";
    // Files up to this size are decoded without progress callbacks.
    static constexpr uint64_t kProgressThreshold = 1024;

    ManifestPatchAction(std::wstring nameFrom, std::wstring nameTo, uint32_t crc);

    // Needs "nameFrom", "nameTo" and "crc"; weighs the installed file.
    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    int execute(const InstallationContext& context) override;
    void onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes) override;

    const std::wstring& nameFrom() const { return nameFrom_; }
    const std::wstring& nameTo() const { return nameTo_; }
    uint32_t crc() const { return crc_; }

private:
    static void onXdeltaCallback(uint64_t bytesWritten, void* context);
    void onDecodingProgress(uint64_t bytesWritten);
    void reportProgress(float doneInAction);

    uint32_t checkedCrc(const boost::filesystem::path& file);
    bool finishInterruptedReplacement(const boost::filesystem::path& target, const boost::filesystem::path& temporary);
    void decode(const boost::filesystem::path& target, const boost::filesystem::path& delta,
                const boost::filesystem::path& temporary);
    void verifyResult(const boost::filesystem::path& target, const boost::filesystem::path& temporary,
                      uint32_t crcBefore);
    void replaceTarget(const boost::filesystem::path& target, const boost::filesystem::path& temporary);

    std::wstring nameFrom_;
    std::wstring nameTo_;
    uint32_t crc_;
    uint64_t targetSize_ = 0;
    ManifestActionListener* listener_ = nullptr;
    float crcScale_ = 0.3f;
    float crcOffset_ = 0.0f;
};

} // namespace Vantor
