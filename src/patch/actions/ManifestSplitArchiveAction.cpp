/*
 * Distributes the entries of one installed archive over several new ones. create reads the source
 * and its destinations from the manifest, and the constructor weighs the action for progress.
 * execute opens the source once and lets writeDestination build, check and move each destination
 * in turn, with copyEntry carrying the bytes; if the source is gone, alreadySplit decides whether
 * an earlier run did the work. Progress runs through shared counters: base_ and totalCopied_ span
 * all destinations, while crcOffset_ and crcScale_ must be set before each checkCrc, since
 * onChecksumProgress reads them.
 */
#include "patch/actions/ManifestSplitArchiveAction.h"

#include "archive/k2p/K2PWriter.h"
#include "archive/k2pold/K2POldReader.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestActionListener.h"
#include "patch/ManifestXml.h"
#include "patch/actions/K2PActionSupport.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <tinyxml2.h>

#include <algorithm>
#include <optional>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

// The source's size is preferred; the destinations count when it is unknown, as after a finished
// split. Without any known size the weight is 0, which the divisions by the weight have to allow
// for.
float splitWeight(const std::wstring& source, const std::vector<ManifestSplitArchiveAction::DestArchive>& destinations)
{
    if (const std::optional<uint64_t> size = InstallationContext::installedSizeAtLoad(source))
        return static_cast<float>(*size);
    // The sum is kept in 32 bits, as the manifests' publisher computes it.
    uint32_t sum = 0;
    for (const ManifestSplitArchiveAction::DestArchive& destination : destinations) {
        if (const std::optional<uint64_t> size = InstallationContext::installedSizeAtLoad(destination.path))
            sum += static_cast<uint32_t>(*size);
    }
    return static_cast<float>(sum);
}

// Reads one "dest" element; the format comes from the parent, which states it once for all
// destinations. A missing path or CRC or an unreadable property gives nullopt, and create then
// drops the whole action.
std::optional<ManifestSplitArchiveAction::DestArchive> readDestination(const tinyxml2::XMLElement& element,
                                                                        const std::wstring& format)
{
    ManifestSplitArchiveAction::DestArchive destination;
    const std::optional<std::wstring> path = ManifestXml::attribute(element, "path");
    if (!path) {
        LOG_ERROR(L"Dest archive without path in SplitArchive action");
        return std::nullopt;
    }
    destination.path = *path;
    const std::optional<uint32_t> crc = ManifestXml::hexadecimalAttribute(element, "crc");
    if (!crc) {
        LOG_ERROR(L"Dest archive %s without crc in SplitArchive Action", destination.path);
        return std::nullopt;
    }
    destination.crc = *crc;
    destination.format = format;
    std::optional<k2pAction::Properties> properties = k2pAction::readProperties(element);
    if (!properties)
        return std::nullopt;
    destination.properties = std::move(*properties);
    for (const tinyxml2::XMLElement* file = element.FirstChildElement("f"); file != nullptr;
         file = file->NextSiblingElement("f")) {
        // GetText returns null for an element without text, which would not do as input for the
        // conversion; such an "f" is kept as an empty name.
        const char* text = file->GetText();
        destination.files.push_back(text != nullptr ? utf8ToWide(text) : std::wstring());
    }
    LOG_DEBUG(L" >>> Files in this archivbe : %i", static_cast<int>(destination.files.size()));
    return destination;
}

} // namespace

// The base class is initialised before the members, so splitWeight still sees source and
// destinations before they are moved from.
ManifestSplitArchiveAction::ManifestSplitArchiveAction(uint32_t sourceCrc, std::wstring source,
                                                       std::wstring sourceFormat,
                                                       std::vector<DestArchive> destinations)
    : ManifestAction(SPLIT_ARCHIVE, splitWeight(source, destinations)), sourceCrc_(sourceCrc),
      source_(std::move(source)), sourceFormat_(std::move(sourceFormat)), destinations_(std::move(destinations))
{
}

ManifestSplitArchiveAction::~ManifestSplitArchiveAction()
{
    LOG_DEBUG(L"Destructeur d'une action de split");
}

std::shared_ptr<ManifestAction> ManifestSplitArchiveAction::create(const tinyxml2::XMLElement& element)
{
    const std::optional<uint32_t> sourceCrc = ManifestXml::hexadecimalAttribute(element, "sourceCrc");
    if (!sourceCrc) {
        LOG_ERROR(L"No sourceCrc attribute in SplitArchive Action");
        return nullptr;
    }
    const std::optional<std::wstring> sourceFormat = ManifestXml::attribute(element, "sourceFormat");
    if (!sourceFormat) {
        LOG_ERROR(L"No sourceFormat attribute in SplitArchive Action");
        return nullptr;
    }
    const std::optional<std::wstring> source = ManifestXml::attribute(element, "source");
    if (!source) {
        LOG_ERROR(L"No source attribute in SplitArchive Action");
        return nullptr;
    }
    const std::optional<std::wstring> destFormat = ManifestXml::attribute(element, "destFormat");
    if (!destFormat) {
        LOG_ERROR(L"No destFormat attribute in SplitArchive Action");
        return nullptr;
    }
    std::vector<DestArchive> destinations;
    // An element without "dest" children is accepted and gives an action with nothing to write.
    for (const tinyxml2::XMLElement* dest = element.FirstChildElement("dest"); dest != nullptr;
         dest = dest->NextSiblingElement("dest")) {
        std::optional<DestArchive> destination = readDestination(*dest, *destFormat);
        if (!destination)
            return nullptr;
        destinations.push_back(std::move(*destination));
    }
    return std::make_shared<ManifestSplitArchiveAction>(*sourceCrc, *source, *sourceFormat,
                                                        std::move(destinations));
}

std::wstring ManifestSplitArchiveAction::describe() const
{
    return L"SplitArchive ";
}

int ManifestSplitArchiveAction::execute(const InstallationContext& context)
{
    listener_ = context.actionListener;
    reported_ = 0.0f;
    // Every name is checked before anything is read or removed.
    const fs::path source = context.installedPath(source_);
    // Runs parallel to destinations_, so one index serves both the resolved path and the
    // manifest's data.
    std::vector<fs::path> targets;
    targets.reserve(destinations_.size());
    for (const DestArchive& destination : destinations_)
        targets.push_back(context.installedPath(destination.path));
    const fs::path temporary = context.workingPath(kTempFileName);
    boost::this_thread::interruption_point();

    // A missing source is fine if each destination is present with its CRC. When the source
    // exists, the destinations are written again without looking at what they hold.
    if (!FilesystemUtility::exists(source)) {
        if (alreadySplit(targets))
            return 0;
        LOG_ERROR(L"Unable to split file %s because it doesnt exists.Morevoer, at least one dest file doesn't exist, "
                  L"so patch is not already installed.",
                  source.wstring());
        throw ManifestActionMissingFileException(source_);
    }

    K2POldReader reader;
    // A source that cannot be read has no entries: the first one is then
    // reported unknown, which names what went wrong well enough.
    reader.open(source);

    // The first chunk reports at once.
    reportStep_ = static_cast<uint32_t>(weight() / static_cast<float>(kReportsPerAction));
    // With a weight of 40,000,000 the step is 100,000 bytes. A weight below 400 gives a step of 0,
    // and then each chunk reports.
    sinceReport_ = reportStep_;
    totalCopied_ = 0;
    base_ = 0.0f;
    // The buffer is shared by all entries of all destinations. The lower bound keeps it from being
    // empty when the step is 0, as a read of no bytes would be taken for the end of the data.
    chunk_.resize(listener_ != nullptr ? std::clamp<size_t>(reportStep_, kMinimumCopyChunk, kMaximumCopyChunk)
                                       : kMaximumCopyChunk);
    for (size_t index = 0; index < destinations_.size(); ++index)
        writeDestination(reader, destinations_[index], targets[index], temporary);

    reader.close();
    return 0;
}

// Builds one destination under the temporary name and moves it to its target once its CRC is
// right. The destinations use the same temporary name one after another, so each has to be moved
// away before the next is opened. The reader stays open across the calls.
void ManifestSplitArchiveAction::writeDestination(ArchiveReader& reader, const DestArchive& destination,
                                                  const fs::path& target, const fs::path& temporary)
{
    boost::this_thread::interruption_point();
    LOG_DEBUG(L"Writing new archive : %s", destination.path);
    if (FilesystemUtility::exists(target))
        FilesystemUtility::forceRemove(target);
    boost::this_thread::interruption_point();

    K2PWriter writer;
    writer.open(temporary, true);
    for (const std::wstring& name : destination.files)
        copyEntry(reader, writer, name);
    // Properties follow the last entry and must be added before close, which has to come before
    // the size and the CRC of the file are taken.
    k2pAction::addProperties(writer, destination.properties);
    writer.close();

    // Copying counts for 0.8 of the bytes and checking for 0.2 of the written file.
    // onChecksumProgress multiplies by the weight again, so dividing by it here leaves 0.2 times
    // the file size as this check's share.
    crcOffset_ = base_ + 0.8f * static_cast<float>(totalCopied_);
    crcScale_ = weight() > 0.0f
        ? 0.2f * (static_cast<float>(FilesystemUtility::fileSize(temporary)) / weight())
        : 0.0f;
    if (!checkCrc(temporary, destination.crc, listener_ != nullptr ? this : nullptr)) {
        LOG_WARN(L">> file %s check CRC wrong - archive was wrong ? %lx expected", destination.path,
                 static_cast<unsigned long>(destination.crc));
        throw ManifestActionBadCRCException(destination.path, 0, 0);
    }
    // Carries the checks done so far into the next copy. Take a weight of 2000 and two
    // destinations of 1000 bytes: the first copies up to 800 and checks up to 1000, base_ becomes
    // 200, and the second copies from 200 + 800 = 1000 to 200 + 1600 = 1800 and checks up to 2000.
    base_ = 0.2f * static_cast<float>(totalCopied_);

    // A destination in a directory that the installation does not have yet.
    boost::system::error_code ignored;
    // The error is ignored because a missing directory makes the move below fail, and that is
    // reported.
    fs::create_directories(target.parent_path(), ignored);
    if (!FilesystemUtility::renameFile(temporary, target, false)) {
        LOG_ERROR(L"Impossible de recopier le fichier vers sa destination");
        throw ManifestActionFileLockedException(target.wstring());
    }
}

void ManifestSplitArchiveAction::copyEntry(ArchiveReader& reader, K2PWriter& writer, const std::wstring& name)
{
    // Large destinations take a while: each entry gives the thread a chance to stop.
    boost::this_thread::interruption_point();
    // read is given no entry, so it depends on this lookup having selected one; looking up another
    // name before the loop ends would change what is read.
    const ArchiveEntry entry = reader.findEntry(name);
    if (!entry.valid) {
        LOG_ERROR(L"Unknown file in input archive : %s", name);
        throw ManifestActionMissingFileException(name);
    }
    if (!k2pAction::beginEntry(writer, name)) {
        LOG_ERROR(L"Unable to add entry %s to the dest archive", name);
        throw ManifestActionMissingFileException(name);
    }
    const int64_t length = entry.size;
    uint32_t copied = 0;
    // The loop is driven by the size the entry declares, not by the end of the data. An entry of
    // size 0 is written without data.
    while (copied < length) {
        // The last request is cut to what remains, so reading never runs into the bytes after the
        // entry. An entry of 10,000 bytes with chunks of 4096 asks for 4096, 4096 and 1808, if
        // each read is filled.
        const int wanted = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(chunk_.size()), length - copied));
        const int count = reader.read(chunk_.data(), 0, wanted);
        // A short read is fine and the loop asks again, but no data before the declared size is
        // reached means that the source is incomplete.
        if (count <= 0) {
            LOG_ERROR(L"EOF found while trying to read data in %s. Bytes read so far : %ui. Total bytes to be read : %li",
                      name, static_cast<unsigned>(copied), static_cast<long>(length));
            throw ManifestActionMissingFileException(name);
        }
        if (!writer.writeData(chunk_.data(), static_cast<size_t>(count))) {
            LOG_ERROR(L"Error while trying to write data to %s", name);
            throw ManifestActionMissingFileException(name);
        }
        copied += static_cast<uint32_t>(count);
        if (listener_ != nullptr) {
            totalCopied_ += static_cast<uint64_t>(count);
            sinceReport_ += static_cast<uint64_t>(count);
            if (sinceReport_ >= reportStep_) {
                // Taking off one step keeps the surplus for the next report. With chunks of 4096
                // and a step of 1000, the counter stays above the step and each chunk reports.
                sinceReport_ -= reportStep_;
                reportProgress(base_ + 0.8f * static_cast<float>(totalCopied_));
            }
        }
    }
    // A failure here is merely logged; the CRC check in writeDestination decides whether the
    // archive is accepted.
    if (!writer.endEntry())
        LOG_ERROR(L"Unable to close entry %s", name);
}

// Tells whether each destination is present with its CRC. Presence is checked for all of them
// first, so an absent file is found before any checksum is computed. An empty list counts as
// split.
bool ManifestSplitArchiveAction::alreadySplit(const std::vector<fs::path>& destinations)
{
    const size_t count = destinations.size();
    crcScale_ = count > 0 ? 1.0f / static_cast<float>(count) : 0.0f;
    uint64_t sum = 0;
    for (size_t index = 0; index < count; ++index) {
        if (!FilesystemUtility::exists(destinations[index])) {
            LOG_ERROR(L"File %s not present : '%s'", destinations_[index].path, destinations[index].wstring());
            return false;
        }
        sum += FilesystemUtility::fileSize(destinations[index]);
    }
    // The weight from loading may be out of date, so it is replaced by the present total size
    // before the checks report against it.
    setWeight(static_cast<float>(sum));
    for (size_t index = 0; index < count; ++index) {
        // Each file gets an equal share whatever its size. With two files and a weight of 1000,
        // the second starts at 500 and stands at 750 when its checksum is half done.
        crcOffset_ = weight() * static_cast<float>(index) / static_cast<float>(count);
        if (!checkCrc(destinations[index], destinations_[index].crc, listener_ != nullptr ? this : nullptr))
            return false;
    }
    return true;
}

void ManifestSplitArchiveAction::onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes)
{
    // An empty file would otherwise divide by zero; it simply reports nothing.
    if (totalBytes == 0)
        return;
    // Divided in double, because a float no longer holds each whole number above 16,777,216.
    const double ratio = static_cast<double>(bytesDone) / static_cast<double>(totalBytes);
    reportProgress(crcOffset_ + weight() * crcScale_ * static_cast<float>(ratio));
}

// The phases' shares follow bytes that only roughly add up to the weight
// (the tables of the written archives, an entry split into several
// destinations, a weight taken before an earlier action changed the files),
// so a report may come out a little above the weight or below the one
// before it. Listeners see a value that never goes back and stays within
// the weight.
void ManifestSplitArchiveAction::reportProgress(float doneInAction)
{
    // reported_ is set back to zero at the start of execute; without that, a second run would be
    // held at the last value of the first.
    k2pAction::reportClamped(listener_, doneInAction, weight(), reported_);
}

} // namespace Vantor
