#include "patch/VcdiffDecoder.h"

#include "core/TextConversion.h"
#include "patch/XdeltaStream.h"
#include "platform/FileStreams.h"
#include "system/OwnFile.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

// Results of decode besides the decoder's own codes and the -1, -2, -3
// of a failing close (output, source, delta).
constexpr int kCannotOpen = -4;
constexpr int kShortWrite = -5;
constexpr int kSeekFailed = -1;

// Paths arrive as UTF-8 and reach the file system through the shared
// conversion, so that wide names stay unchanged on Windows.
fs::path pathOf(const std::string& utf8) { return fs::path(utf8ToWide(utf8)); }

// The three files of one decoding, opened in the order that guarantees that
// nothing is created when a file to read is missing. The output is a
// temporary at a name of the action's own, never written through a link.
struct DecodeFiles {
    std::ifstream delta;
    std::ifstream source;
    std::unique_ptr<OwnFile> output;

    bool open(const fs::path& sourcePath, const fs::path& deltaPath, const fs::path& outputPath)
    {
        delta = platform::openInputStream(deltaPath, std::ios::in | std::ios::binary);
        if (!delta.is_open())
            return false;
        source = platform::openInputStream(sourcePath, std::ios::in | std::ios::binary);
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

int VcdiffDecoder::decode(const std::string& sourcePath, const std::string& deltaPath,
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

static_assert(VcdiffDecoder::kBufferSize == XD3_ALLOCSIZE,
              "the decoding window is xdelta3's minimum allocation size");

} // namespace Vantor
