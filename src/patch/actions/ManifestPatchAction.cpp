#include "patch/actions/ManifestPatchAction.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestActionException.h"
#include "patch/ManifestActionListener.h"
#include "patch/ManifestXml.h"
#include "patch/XdeltaStream.h"
#include "system/FilesystemUtility.h"
#include "system/OwnFile.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

const wchar_t* const kDecodeFailure = L"Error while applying xdelta patch";

// Results of xdeltaDecode besides the decoder's own codes and the -1, -2, -3
// of a failing close (output, source, delta).
constexpr int kCannotOpen = -4;
constexpr int kShortWrite = -5;
constexpr int kSeekFailed = -1;

// Paths cross into the decoder as UTF-8 and come back through the shared
// conversion, so that wide names reach the file system unchanged on Windows.
std::string utf8Of(const fs::path& path) { return wideToUtf8(path.wstring()); }
fs::path pathOf(const std::string& utf8) { return fs::path(utf8ToWide(utf8)); }

// The installed file a manifest name designates, without logging: a name
// that leads outside the current directory only loses its weight here, and
// execute refuses it with the proper error.
std::optional<fs::path> quietlyInside(const fs::path& root, const std::wstring& name)
{
    const std::optional<fs::path> relative = InstallationContext::relativeName(name);
    if (!relative)
        return std::nullopt;
    const fs::path joined = (root / *relative).lexically_normal();
    if (!InstallationContext::isInside(root, joined))
        return std::nullopt;
    return joined;
}

// Anything at the path, a dangling link included.
bool isPresent(const fs::path& path)
{
    boost::system::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_not_found && !error;
}

// A link goes as the link itself: the forced removal looks through it and
// would leave a dangling one in place.
// The decoded file replaces the installed one with the same permissions: a
// patched program stays runnable.
void keepPermissions(const fs::path& from, const fs::path& to)
{
    boost::system::error_code error;
    const fs::file_status status = fs::status(from, error);
    if (!error && fs::is_regular_file(status))
        fs::permissions(to, status.permissions(), error);
}

bool removeTemporary(const fs::path& path)
{
    boost::system::error_code error;
    if (fs::is_symlink(fs::symlink_status(path, error)))
        return fs::remove(path, error) && !error;
    return FilesystemUtility::forceRemove(path);
}

float weightOf(const std::wstring& nameTo)
{
    const std::optional<fs::path> file = quietlyInside(FilesystemUtility::workingDirectory(), nameTo);
    if (!file || !FilesystemUtility::exists(*file))
        return 1.0f;
    return static_cast<float>(FilesystemUtility::fileSize(*file));
}

// --- Streaming decoder --------------------------------------------------------

// The three files of one decoding, opened in the order that guarantees that
// nothing is created when a file to read is missing. The output is a
// temporary at a name of the action's own, never written through a link.
struct DecodeFiles {
    fs::ifstream delta;
    fs::ifstream source;
    std::unique_ptr<OwnFile> output;

    bool open(const fs::path& sourcePath, const fs::path& deltaPath, const fs::path& outputPath)
    {
        delta.open(deltaPath, std::ios::in | std::ios::binary);
        if (!delta.is_open())
            return false;
        source.open(sourcePath, std::ios::in | std::ios::binary);
        if (!source.is_open())
            return false;
        output = std::make_unique<OwnFile>(outputPath);
        return output->isOpen();
    }

    // 0, or the code of the first close that fails.
    int close()
    {
        if (output && output->isOpen() && !output->close())
            return -1;
        if (!closed(source))
            return -2;
        if (!closed(delta))
            return -3;
        return 0;
    }

private:
    template <class Stream>
    static bool closed(Stream& stream)
    {
        if (!stream.is_open())
            return true;
        // A read that reached the end leaves failbit set: only the close counts.
        stream.clear();
        stream.close();
        return !stream.fail();
    }
};

// The old file as the decoder sees it: one block in memory, read on demand.
class SourceBlocks {
public:
    SourceBlocks(std::istream& file, size_t blockSize) : file_(file), block_(blockSize)
    {
        std::memset(&source_, 0, sizeof source_);
        source_.blksize = static_cast<usize_t>(blockSize);
    }

    xd3_source* get() { return &source_; }

    // 0, or the failing seek's result.
    int load(xoff_t blockNumber)
    {
        file_.clear();
        if (!file_.seekg(static_cast<std::streamoff>(blockNumber * source_.blksize)))
            return kSeekFailed;
        file_.read(reinterpret_cast<char*>(block_.data()), static_cast<std::streamsize>(block_.size()));
        source_.curblk = block_.data();
        source_.onblk = static_cast<usize_t>(file_.gcount());
        source_.curblkno = blockNumber;
        return 0;
    }

private:
    std::istream& file_;
    std::vector<uint8_t> block_;
    xd3_source source_;
};

class DecodingLoop {
public:
    DecodingLoop(DecodeFiles& files, size_t bufferSize, XdeltaCallback callback, void* context)
        : files_(files), bufferSize_(bufferSize), source_(files.source, bufferSize), input_(bufferSize),
          callback_(callback), context_(context)
    {
    }

    int run(uint64_t sourceSize)
    {
        int result = configure(sourceSize);
        if (result != 0)
            return result;
        files_.delta.seekg(0);
        size_t read = 0;
        do {
            files_.delta.read(reinterpret_cast<char*>(input_.data()), static_cast<std::streamsize>(bufferSize_));
            read = static_cast<size_t>(files_.delta.gcount());
            if (read < bufferSize_)
                xd3_set_flags(stream_.get(), XD3_FLUSH | stream_.get()->flags);
            xd3_avail_input(stream_.get(), input_.data(), static_cast<usize_t>(read));
            result = decodeAvailableInput();
            if (result != 0)
                return result;
        } while (read == bufferSize_);
        return 0;
    }

private:
    int configure(uint64_t sourceSize)
    {
        xd3_config config;
        std::memset(&config, 0, sizeof config);
        config.winsize = static_cast<usize_t>(bufferSize_);
        // The checksum flag: a window's checksum is verified whenever the
        // window carries one (deltas made with -n have none and still decode).
        config.flags = XD3_ADLER32;
        int result = xd3_config_stream(stream_.get(), &config);
        if (result != 0)
            return result;
        result = source_.load(0);
        if (result != 0)
            return result;
        return xd3_set_source_and_size(stream_.get(), source_.get(), sourceSize);
    }

    // Runs the decoder until it has consumed the input handed to it.
    int decodeAvailableInput()
    {
        xd3_stream* stream = stream_.get();
        for (;;) {
            const int code = xd3_decode_input(stream);
            switch (code) {
            case XD3_INPUT:
                return 0;
            case XD3_OUTPUT: {
                const int result = writeOutput();
                if (result != 0)
                    return result;
                break;
            }
            case XD3_GETSRCBLK: {
                const int result = source_.load(source_.get()->getblkno);
                if (result != 0)
                    return result;
                break;
            }
            case XD3_GOTHEADER:
            case XD3_WINSTART:
            case XD3_WINFINISH:
                break;
            default:
                std::fprintf(stderr, "!!! INVALID %s %d !!!\n", stream->msg != nullptr ? stream->msg : "", code);
                return code;
            }
        }
    }

    int writeOutput()
    {
        xd3_stream* stream = stream_.get();
        written_ += stream->avail_out;
        if (callback_ != nullptr)
            callback_(written_, context_);
        if (!files_.output->stream().write(reinterpret_cast<const char*>(stream->next_out),
                                           static_cast<std::streamsize>(stream->avail_out)))
            return kShortWrite;
        xd3_consume_output(stream);
        return 0;
    }

    DecodeFiles& files_;
    size_t bufferSize_;
    XdeltaStream stream_;
    SourceBlocks source_;
    std::vector<uint8_t> input_;
    XdeltaCallback callback_;
    void* context_;
    uint64_t written_ = 0;
};

} // namespace

// --- Action -------------------------------------------------------------------

ManifestPatchAction::ManifestPatchAction(std::wstring nameFrom, std::wstring nameTo, uint32_t crc)
    : ManifestAction(PATCH, weightOf(nameTo)), nameFrom_(std::move(nameFrom)), nameTo_(std::move(nameTo)), crc_(crc)
{
}

std::shared_ptr<ManifestAction> ManifestPatchAction::create(const tinyxml2::XMLElement& element)
{
    const std::optional<std::wstring> nameFrom = ManifestXml::attribute(element, "nameFrom");
    if (!nameFrom) {
        LOG_ERROR(L"No attribute for tag NameFrom in Patch Action");
        return nullptr;
    }
    const std::optional<std::wstring> nameTo = ManifestXml::attribute(element, "nameTo");
    if (!nameTo) {
        LOG_ERROR(L"No attribute for tag NameTo in Patch Action");
        return nullptr;
    }
    const std::optional<uint32_t> crc = ManifestXml::hexadecimalAttribute(element, "crc");
    if (!crc) {
        LOG_ERROR(L"No crc attribute for action patch");
        return nullptr;
    }
    return std::make_shared<ManifestPatchAction>(*nameFrom, *nameTo, *crc);
}

std::wstring ManifestPatchAction::describe() const
{
    return L"Patch " + nameTo_ + L" with " + nameFrom_;
}

// The old file is removed before the patched one takes its name: an attempt
// stopped between the two leaves only the patched file, in the working
// directory. A later attempt installs it instead of failing for good.
bool ManifestPatchAction::finishInterruptedReplacement(const fs::path& target, const fs::path& temporary)
{
    boost::system::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(temporary, error)) || fs::file_size(temporary, error) == 0
        || CheckSumToolkit::computeFileCrc(temporary) != crc_)
        return false;
    LOG_WARN(L">> file %s missing, the patched file of the last attempt is installed", target.wstring());
    if (!FilesystemUtility::renameFile(temporary, target, true)) {
        LOG_ERROR(L">> impossible de renommer le fichier %s -> %s", temporary.wstring(), target.wstring());
        throw ManifestActionFileLockedException(target.wstring());
    }
    return true;
}

int ManifestPatchAction::execute(const InstallationContext& context)
{
    listener_ = context.actionListener;
    // Every name is checked before anything is read or removed.
    const fs::path delta = context.workingPath(nameFrom_);
    const fs::path target = context.installedPath(nameTo_);
    const fs::path temporary = context.workingPath(kTempFileName);

    if (!FilesystemUtility::exists(target)) {
        if (finishInterruptedReplacement(target, temporary))
            return 0;
        LOG_ERROR(L">> file %s missing", target.wstring());
        throw ManifestActionMissingFileException(target.wstring());
    }

    boost::this_thread::interruption_point();
    crcScale_ = 0.3f;
    crcOffset_ = 0.0f;
    const uint32_t crcBefore = checkedCrc(target);
    if (crcBefore == crc_) {
        LOG_WARN(L">> file %s already patched (the last time)", target.wstring());
        return 0;
    }
    if (listener_ != nullptr) {
        crcOffset_ = 0.3f * weight();
        reportProgress(0.3f * weight());
    }

    boost::this_thread::interruption_point();
    if (!FilesystemUtility::exists(delta)) {
        LOG_ERROR(L">> patching file, diff %s is missing", delta.wstring());
        throw ManifestActionManifestCorruptedException();
    }
    // A leftover that another process holds goes aside first.
    if (isPresent(temporary) && !removeTemporary(temporary))
        LOG_ERROR(L">> impossible de supprimer le fichier temporaire.Trying, anyway.");

    targetSize_ = FilesystemUtility::fileSize(target);
    decode(target, delta, temporary);

    boost::this_thread::interruption_point();
    if (listener_ != nullptr) {
        crcOffset_ = 0.7f * weight();
        reportProgress(0.7f * weight());
        crcScale_ = 0.3f;
    }
    verifyResult(target, temporary, crcBefore);
    replaceTarget(target, temporary);
    return 0;
}

void ManifestPatchAction::onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes)
{
    if (totalBytes == 0)
        return;
    const double ratio = static_cast<double>(bytesDone) / static_cast<double>(totalBytes);
    reportProgress(crcOffset_ + weight() * crcScale_ * static_cast<float>(ratio));
}

uint32_t ManifestPatchAction::checkedCrc(const fs::path& file)
{
    return CheckSumToolkit::computeFileCrc(file, listener_ != nullptr ? this : nullptr);
}

void ManifestPatchAction::reportProgress(float doneInAction)
{
    if (listener_ != nullptr)
        listener_->onActionProgress(doneInAction, weight());
}

void ManifestPatchAction::decode(const fs::path& target, const fs::path& delta, const fs::path& temporary)
{
    // Small files decode in one go: reports would only add noise.
    const bool withProgress = listener_ != nullptr && targetSize_ > kProgressThreshold;
    int result = 0;
    try {
        result = xdeltaDecode(utf8Of(target), utf8Of(delta), utf8Of(temporary),
                              withProgress ? &ManifestPatchAction::onXdeltaCallback : nullptr, this);
    } catch (...) {
        LOG_ERROR(L">> probleme durant l'application du diff sur %s", target.wstring());
        throw ManifestActionRuntimeException(kDecodeFailure);
    }
    boost::this_thread::interruption_point();
    if (result != 0) {
        LOG_ERROR(L">> probleme detecte l'application du diff sur %s (retour : %i)", target.wstring(), result);
        throw ManifestActionRuntimeException(kDecodeFailure);
    }
}

void ManifestPatchAction::verifyResult(const fs::path& target, const fs::path& temporary, uint32_t crcBefore)
{
    if (!checkCrc(temporary, crc_, listener_ != nullptr ? this : nullptr)) {
        LOG_ERROR(L">> bad check CRC apres tentative d'application du patch sur %s - CRC d'origine %lx",
                  target.wstring(), static_cast<unsigned long>(crcBefore));
        throw ManifestActionBadCRCException(target.wstring(), crc_, crcBefore);
    }
    // Only an expected CRC of 0 lets an empty result through the check above.
    if (FilesystemUtility::fileSize(temporary) == 0) {
        LOG_ERROR(L">> previous file %s is not the attempt one - CRC source %lx", target.wstring(),
                  static_cast<unsigned long>(crcBefore));
        throw ManifestActionBadCRCException(target.wstring(), crc_, crcBefore);
    }
}

void ManifestPatchAction::replaceTarget(const fs::path& target, const fs::path& temporary)
{
    boost::this_thread::interruption_point();
    keepPermissions(target, temporary);
    if (FilesystemUtility::exists(target) && !FilesystemUtility::forceRemove(target)) {
        LOG_ERROR(L">> impossible d'acceder au fichier %ls, il est protege ou lu par un autre process",
                  target.wstring());
        throw ManifestActionFileLockedException(target.wstring());
    }
    if (!FilesystemUtility::renameFile(temporary, target, true)) {
        LOG_ERROR(L">> impossible de renommer le fichier %s -> %s", temporary.wstring(), target.wstring());
        LOG_DEBUG(L">> CRITIQUE, on n'a plus l'original et on l'a pas reussi le remplacement");
        throw ManifestActionFileLockedException(target.wstring());
    }
    boost::this_thread::interruption_point();
    // The copy fallback leaves the decoded file behind.
    if (FilesystemUtility::exists(temporary))
        FilesystemUtility::forceRemove(temporary);
    boost::this_thread::interruption_point();
}

void ManifestPatchAction::onXdeltaCallback(uint64_t bytesWritten, void* context)
{
    static_cast<ManifestPatchAction*>(context)->onDecodingProgress(bytesWritten);
}

void ManifestPatchAction::onDecodingProgress(uint64_t bytesWritten)
{
    if (targetSize_ == 0)
        return;
    try {
        boost::this_thread::interruption_point();
        // Above 0.7 when the new file is larger than the old one.
        const double ratio = static_cast<double>(bytesWritten) / static_cast<double>(targetSize_);
        reportProgress(weight() * (0.3f + 0.4f * static_cast<float>(ratio)));
    } catch (const boost::thread_interrupted&) {
        LOG_ERROR(L"Une interruption de thread dans onXdeltaCallback");
        throw;
    }
}

int ManifestPatchAction::xdeltaDecode(const std::string& sourcePath, const std::string& deltaPath,
                                      const std::string& outputPath, XdeltaCallback callback, void* context)
{
    const size_t bufferSize = std::max<size_t>(4096, XD3_ALLOCSIZE);
    DecodeFiles files;
    int result = kCannotOpen;
    if (files.open(pathOf(sourcePath), pathOf(deltaPath), pathOf(outputPath))) {
        boost::system::error_code error;
        const uint64_t sourceSize = fs::file_size(pathOf(sourcePath), error);
        DecodingLoop loop(files, bufferSize, callback, context);
        result = error ? kCannotOpen : loop.run(sourceSize);
    }
    const int closing = files.close();
    if (closing != 0)
        return closing;
    if (result == 0)
        return 0;
    std::fprintf(stderr, "Decode error: %d\n", result);
    return result;
}

static_assert(ManifestPatchAction::kDecodeBufferSize == XD3_ALLOCSIZE,
              "the decoding window is xdelta3's minimum allocation size");

} // namespace Vantor
