/*
 * Builds one archive out of loose installed files and puts it in the place of the installed one.
 * create reads the manifest element, and the constructor weighs the action for progress. execute
 * then resolves the paths, stops early if the destination already has its CRC, checks each input,
 * writes a temporary archive, checks that too and moves it into place. The phases share crcOffset_
 * and crcScale_, which must be set before each checkCrc because onChecksumProgress uses them to
 * place the checksum's progress within the action's weight. Failures leave execute as exceptions.
 */
#include "patch/actions/ManifestRegroupArchiveAction.h"

#include "archive/k2p/K2PWriter.h"
#include "core/config/Logger.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestActionListener.h"
#include "patch/ManifestXml.h"
#include "patch/actions/K2PActionSupport.h"
#include "platform/FileStreams.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <tinyxml2.h>

#include <algorithm>
#include <optional>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

// The size of the destination wins when it is known; otherwise the known input sizes are added up.
// That sum starts at 1, so inputs of 300 and 700 bytes weigh 1001 and an action without a known
// size still weighs 1. A destination with a known size of 0 does give weight 0.
float regroupWeight(const std::wstring& destArchive, const std::vector<ManifestRegroupArchiveAction::RegroupInput>& inputs)
{
    if (const std::optional<uint64_t> size = InstallationContext::installedSizeAtLoad(destArchive))
        return static_cast<float>(*size);
    uint64_t sum = 1;
    for (const ManifestRegroupArchiveAction::RegroupInput& input : inputs) {
        if (const std::optional<uint64_t> size = InstallationContext::installedSizeAtLoad(input.pathOnDisk))
            sum += *size;
    }
    return static_cast<float>(sum);
}

} // namespace

// The base class is initialised before the members, so regroupWeight still reads destArchive and
// inputs intact; they are moved from afterwards.
ManifestRegroupArchiveAction::ManifestRegroupArchiveAction(uint32_t destCrc, std::wstring destArchive,
                                                           std::wstring destFormat,
                                                           std::vector<std::pair<std::wstring, std::wstring>> properties,
                                                           std::vector<RegroupInput> inputs)
    : ManifestAction(REGROUP_ARCHIVE, regroupWeight(destArchive, inputs)), destCrc_(destCrc),
      destArchive_(std::move(destArchive)), destFormat_(std::move(destFormat)), properties_(std::move(properties)),
      inputs_(std::move(inputs))
{
}

// Several texts are those of the split action: the publisher's tools and
// support know them by these words.
std::shared_ptr<ManifestAction> ManifestRegroupArchiveAction::create(const tinyxml2::XMLElement& element)
{
    // The first missing or unreadable part ends create with a null pointer, so a partly filled
    // action is never built.
    const std::optional<uint32_t> destCrc = ManifestXml::hexadecimalAttribute(element, "destCrc");
    if (!destCrc) {
        LOG_ERROR(L"No sourceCrc attribute in RegroupArchive Action");
        return nullptr;
    }
    const std::optional<std::wstring> destFormat = ManifestXml::attribute(element, "destFormat");
    if (!destFormat) {
        LOG_ERROR(L"No sourceFormat attribute in RegroupArchive Action");
        return nullptr;
    }
    const std::optional<std::wstring> destArchive = ManifestXml::attribute(element, "destArchive");
    if (!destArchive) {
        LOG_ERROR(L"No source attribute in RegroupArchive Action");
        return nullptr;
    }
    LOG_DEBUG(L" >>> Splitting archive %s (format %s)", *destArchive, *destFormat);

    const std::optional<k2pAction::Properties> properties = k2pAction::readProperties(element);
    if (!properties)
        return nullptr;
    for (const auto& [name, value] : *properties)
        LOG_DEBUG(L" >>>   Property : %s=%s", name, value);

    std::vector<RegroupInput> inputs;
    // An element without "f" children is accepted and gives an action with no inputs. Their order
    // in the manifest becomes the order of the entries in the archive.
    for (const tinyxml2::XMLElement* file = element.FirstChildElement("f"); file != nullptr;
         file = file->NextSiblingElement("f")) {
        const std::optional<std::wstring> pathOnDisk = ManifestXml::attribute(*file, "pathOnDisk");
        if (!pathOnDisk) {
            LOG_ERROR(L"Dest archive property without name in SplitArchive action");
            return nullptr;
        }
        const std::optional<std::wstring> pathInArchive = ManifestXml::attribute(*file, "pathInArchive");
        const std::optional<uint32_t> crc = ManifestXml::hexadecimalAttribute(*file, "crc");
        if (!pathInArchive || !crc) {
            LOG_ERROR(L"Dest archive property without value in SplitArchive action");
            return nullptr;
        }
        inputs.push_back({*pathOnDisk, *pathInArchive, *crc});
    }
    return std::make_shared<ManifestRegroupArchiveAction>(*destCrc, *destArchive, *destFormat, *properties,
                                                          std::move(inputs));
}

std::wstring ManifestRegroupArchiveAction::describe() const
{
    return L"RegroupArchive ";
}

int ManifestRegroupArchiveAction::execute(const InstallationContext& context)
{
    listener_ = context.actionListener;
    // Reports never go back within a run, so a second run of the same action has to start again
    // from zero.
    reported_ = 0.0f;
    // Every name is checked before anything is read or removed.
    const fs::path target = context.installedPath(destArchive_);
    // Runs parallel to inputs_: the same index gives the resolved path here and the entry name and
    // CRC there.
    std::vector<fs::path> files;
    files.reserve(inputs_.size());
    for (const RegroupInput& input : inputs_)
        files.push_back(context.installedPath(input.pathOnDisk));
    const fs::path temporary = context.workingPath(kTempFileName);
    boost::this_thread::interruption_point();

    // This check may use the whole weight, since a match ends the action. On a mismatch the
    // installed archive stays where it is until installArchive, after the new one has passed its
    // own check.
    if (FilesystemUtility::exists(target)) {
        crcOffset_ = 0.0f;
        crcScale_ = 1.0f;
        if (checkCrc(target, destCrc_, listener_ != nullptr ? this : nullptr)) {
            LOG_INFO(L">> file %s check CRC - archive already done", destArchive_);
            return 0;
        }
    }

    boost::this_thread::interruption_point();
    checkInputs(files);

    LOG_DEBUG(L"Writing new archive : %s", destArchive_);
    // An earlier attempt that failed its CRC check leaves its temporary file behind, so the name
    // has to be freed before the writer opens it.
    if (FilesystemUtility::exists(temporary) && !FilesystemUtility::forceRemove(temporary)) {
        LOG_ERROR(L"Impossible d'utiliser le fichier temporaire");
        throw ManifestActionFileLockedException(temporary.wstring());
    }
    writeArchive(files, temporary);

    // Checking the result takes the last fifth of the weight. With a weight of 1000, a checksum
    // that is half done reports 800 + 1000 * 0.2 * 0.5 = 900.
    crcOffset_ = 0.8f * weight();
    crcScale_ = 0.2f;
    if (!checkCrc(temporary, destCrc_, listener_ != nullptr ? this : nullptr)) {
        LOG_WARN(L">> file %s check CRC wrong - archive was wrong ?", destArchive_);
        throw ManifestActionBadCRCException(destArchive_, 0, 0);
    }
    installArchive(target, temporary);
    return 0;
}

// Input checks take the first 0.4 of the progress, shared out by file size. With a weight of 1000
// and inputs of 250 and 750 bytes, the first runs from 0 to 100 (scale 0.1) and the second from
// 100 to 400 (offset 100, scale 0.3). The test on the weight avoids a division by zero. The first
// absent or wrong file throws, before the temporary archive is begun.
void ManifestRegroupArchiveAction::checkInputs(const std::vector<fs::path>& files)
{
    uint32_t sum = 0;
    for (size_t index = 0; index < files.size(); ++index) {
        const fs::path& file = files[index];
        if (!FilesystemUtility::exists(file)) {
            LOG_ERROR(L"Fail to locate input file : %s", file.wstring());
            throw ManifestActionMissingFileException(file.wstring());
        }
        const uint64_t size = FilesystemUtility::fileSize(file);
        crcScale_ = weight() > 0.0f ? 0.4f * static_cast<float>(size) / weight() : 0.0f;
        crcOffset_ = 0.4f * static_cast<float>(sum);
        if (!checkCrc(file, inputs_[index].crc, listener_ != nullptr ? this : nullptr)) {
            LOG_ERROR(L">> file %s check CRC", file.wstring());
            throw ManifestActionBadCRCException(file.wstring(), 0, 0);
        }
        sum += static_cast<uint32_t>(size);
    }
}

void ManifestRegroupArchiveAction::writeArchive(const std::vector<fs::path>& files, const fs::path& temporary)
{
    K2PWriter writer;
    writer.open(temporary, true);
    // The first chunk reports at once.
    reportStep_ = static_cast<uint32_t>((weight() + 1.0f) / static_cast<float>(kReportsPerAction));
    sinceReport_ = reportStep_;
    copied_ = 0;
    // A weight of 40,000,000 gives a step and a chunk of 100,000 bytes. Small actions still copy
    // at least 4096 bytes at a time, so they report after each chunk.
    chunk_.resize(listener_ != nullptr ? std::clamp<size_t>(reportStep_, kMinimumCopyChunk, kMaximumCopyChunk)
                                       : kMaximumCopyChunk);
    crcOffset_ = 0.4f * weight();
    for (size_t index = 0; index < files.size(); ++index)
        copyInput(writer, inputs_[index], files[index]);
    // Properties go in after the last entry and before close; the CRC of the result covers them,
    // so they must match the manifest too.
    k2pAction::addProperties(writer, properties_);
    writer.close();
}

void ManifestRegroupArchiveAction::copyInput(K2PWriter& writer, const RegroupInput& input, const fs::path& file)
{
    // Many inputs take a while: each one gives the thread a chance to stop.
    boost::this_thread::interruption_point();
    std::ifstream stream = platform::openInputStream(file, std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        LOG_ERROR(L"Fail to open input file");
        throw ManifestActionMissingFileException(file.wstring());
    }
    if (!k2pAction::beginEntry(writer, input.pathInArchive)) {
        LOG_ERROR(L"Unable to add entry %s to the dest archive", input.pathInArchive);
        throw ManifestActionMissingFileException(file.wstring());
    }
    for (;;) {
        // The last read normally comes up short and sets the fail and end bits, yet gcount still
        // tells how many bytes arrived. That is why bad() is tested first and the data is written
        // before the loop ends. With chunks of 4096, a file of 10,000 bytes gives 4096, 4096 and
        // 1808; an empty file gives an entry without data.
        stream.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
        if (stream.bad()) {
            LOG_ERROR(L"Error while reading data in %s", file.wstring());
            throw ManifestActionFileLockedException(file.wstring());
        }
        const size_t count = static_cast<size_t>(stream.gcount());
        if (count > 0) {
            if (!writer.writeData(chunk_.data(), count)) {
                LOG_ERROR(L"Error while trying to write data to %s", file.wstring());
                throw ManifestActionMissingFileException(file.wstring());
            }
            if (listener_ != nullptr) {
                copied_ += count;
                sinceReport_ += count;
                // One step is taken off rather than resetting to zero, so the surplus counts
                // towards the next report. With a step of 400,000 and chunks of 262,144, the
                // counter goes from 400,000 to 662,144 (report, 262,144 left), to 524,288 (report,
                // 124,288 left), then to 386,432 without a report.
                if (sinceReport_ >= reportStep_) {
                    sinceReport_ -= reportStep_;
                    reportProgress(0.4f * weight() + 0.4f * static_cast<float>(copied_));
                }
            }
        }
        // Without a read error, a short read is the end of the file.
        if (!stream)
            break;
    }
    // Failing to close an entry does not stop the run; the CRC check in execute decides whether
    // the archive is accepted.
    if (!writer.endEntry())
        LOG_ERROR(L"Unable to close entry %s", input.pathInArchive);
    // Reaching the end of the file left the fail bit set, and close does not clear it. Without
    // clear, the test below would take each fully read file for a failed close.
    stream.clear();
    stream.close();
    if (stream.fail()) {
        LOG_ERROR(L"Fail to close file");
        throw ManifestActionFileLockedException(file.wstring());
    }
}

void ManifestRegroupArchiveAction::installArchive(const fs::path& target, const fs::path& temporary)
{
    boost::this_thread::interruption_point();
    if (FilesystemUtility::exists(target) && !FilesystemUtility::forceRemove(target)) {
        LOG_ERROR(L"Impossible de supprimer le fichier temporaire");
        throw ManifestActionFileLockedException(target.wstring());
    }
    // A destination in a directory that the installation does not have yet.
    boost::system::error_code ignored;
    // The error is ignored because a directory that could not be made shows up as a failed move
    // just below.
    fs::create_directories(target.parent_path(), ignored);
    // Moved rather than copied: the archive appears whole at once, and its
    // bytes are not written a second time. Onto another volume the move
    // falls back to a copy, whose leftover goes below.
    if (!FilesystemUtility::renameFile(temporary, target, true)) {
        LOG_ERROR(L"Impossible de recopier le fichier vers sa destination");
        throw ManifestActionFileLockedException(target.wstring());
    }
    // The archive is already in place here, so a leftover is merely logged; the next run removes
    // it before writing.
    if (FilesystemUtility::exists(temporary) && !FilesystemUtility::forceRemove(temporary))
        LOG_ERROR(L"Impossible de supprimer le fichier temporaire");
}

void ManifestRegroupArchiveAction::onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes)
{
    if (totalBytes == 0)
        return;
    // Divided in double, since a float holds whole numbers exactly only up to 16,777,216, which
    // byte counts easily exceed.
    const double ratio = static_cast<double>(bytesDone) / static_cast<double>(totalBytes);
    reportProgress(crcOffset_ + weight() * crcScale_ * static_cast<float>(ratio));
}

// The phases' shares follow the inputs' sizes, which need not add up to the
// weight (a destination of another size already installed, inputs changed
// since loading): a report may come out above the weight or below the one
// before it. Listeners see a value that never goes back and stays within
// the weight.
void ManifestRegroupArchiveAction::reportProgress(float doneInAction)
{
    k2pAction::reportClamped(listener_, doneInAction, weight(), reported_);
}

} // namespace Vantor
