/*
 * Writes the delta between two files with the xdelta3 encoder, holding a bounded part of each in
 * memory. The target goes in window by window, and the encoder answers each call with a code that
 * asks for input, for a source block or for its output to be taken. The cache supplies a block by
 * updating the xd3_source that the stream points to, so it has to live as long as the encoding.
 * Failures are thrown, and a partly written delta may then remain.
 */
#include "DeltaEncoder.h"

#include "PublishError.h"

#include "patch/XdeltaStream.h"
#include "platform/FileStreams.h"

#include <boost/filesystem/operations.hpp>

#include <cstring>
#include <list>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

// Input window of the target: what the encoder holds of the new file.
constexpr usize_t kWindowSize = 1U << 22;
// How far the encoder looks into the source around the current position.
constexpr xoff_t kSourceWindow = XD3_DEFAULT_SRCWINSZ;
// Source blocks, and enough of them cached to hold the whole source window:
// the encoder hops across it all the time, and with a quarter of it cached a
// 560 MiB file with fresh bytes in it took minutes instead of seconds.
constexpr usize_t kBlockSize = 1U << 20;
// Must come out as at least 1, since load() reuses the last block once the list is full. A 64 MiB
// window gives 64 blocks.
constexpr size_t kCachedBlocks = kSourceWindow / kBlockSize;

// The old file as the encoder asks for it: blocks read on request, the
// most recently used kept.
class SourceCache {
public:
    explicit SourceCache(const fs::path& path) : file_(platform::openInputStream(path, std::ios::binary)), path_(path)
    {
        if (!file_)
            throw failure("cannot read " + path.string());
        std::memset(&source_, 0, sizeof source_);
        source_.blksize = kBlockSize;
        source_.name = "source";
        source_.max_winsize = kSourceWindow;
    }

    xd3_source* get() { return &source_; }

    void load(xoff_t number)
    {
        // A hit moves the list node to the front without copying its bytes, which leaves the least
        // recently used block at the back, where a miss takes it.
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            if (it->number == number) {
                blocks_.splice(blocks_.begin(), blocks_, it);
                point(blocks_.front());
                return;
            }
        }
        if (blocks_.size() < kCachedBlocks)
            blocks_.emplace_front();
        else
            blocks_.splice(blocks_.begin(), blocks_, std::prev(blocks_.end()));
        Block& block = blocks_.front();
        block.bytes.resize(kBlockSize);
        // Reading a short last block sets the fail bit, and with that set the next seek would not
        // move.
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(number * kBlockSize));
        file_.read(reinterpret_cast<char*>(block.bytes.data()), kBlockSize);
        // Running into the end is normal and sets no bad bit: of a 2.5 MiB source, block 2 yields
        // 512 KiB, which gcount() reports.
        if (file_.bad())
            throw failure("cannot read " + path_.string());
        block.number = number;
        block.size = static_cast<usize_t>(file_.gcount());
        point(block);
    }

private:
    struct Block {
        xoff_t number = 0;
        usize_t size = 0;
        std::vector<uint8_t> bytes;
    };

    // Hands the encoder a pointer into the block, valid until load() reuses that block for another
    // number.
    void point(const Block& block)
    {
        source_.curblkno = block.number;
        source_.onblk = block.size;
        source_.curblk = block.bytes.data();
    }

    std::ifstream file_;
    fs::path path_;
    std::list<Block> blocks_;
    xd3_source source_;
};

std::string message(xd3_stream* stream, int code)
{
    return std::string(stream->msg != nullptr ? stream->msg : "error") + " (" + std::to_string(code) + ")";
}

} // namespace

void encodeDelta(const fs::path& source, const fs::path& target, const fs::path& delta)
{
    std::ifstream input = platform::openInputStream(target, std::ios::binary);
    if (!input)
        throw failure("cannot read " + target.string());
    std::ofstream output = platform::openOutputStream(delta, std::ios::binary | std::ios::trunc);
    if (!output)
        throw failure("cannot write " + delta.string());

    XdeltaStream stream;
    SourceCache cache(source);
    xd3_config config;
    std::memset(&config, 0, sizeof config);
    xd3_init_config(&config, XD3_ADLER32);
    config.winsize = kWindowSize;
    if (const int code = xd3_config_stream(stream.get(), &config); code != 0)
        throw failure("delta encoder: " + message(stream.get(), code));
    // source_ starts zeroed, so block 0 is put in place before the stream gets to see it.
    cache.load(0);
    if (const int code = xd3_set_source_and_size(stream.get(), cache.get(), fs::file_size(source)); code != 0)
        throw failure("delta encoder: " + message(stream.get(), code));

    std::vector<uint8_t> window(kWindowSize);
    bool last = false;
    while (!last) {
        input.read(reinterpret_cast<char*>(window.data()), kWindowSize);
        if (input.bad())
            throw failure("cannot read " + target.string());
        const usize_t count = static_cast<usize_t>(input.gcount());
        // A short read marks the end. A 10 MiB target comes as 4, 4 and 2 MiB; one of 8 MiB takes
        // a third, empty read. The flush flag makes the encoder finish a window that is not full.
        last = count < kWindowSize;
        if (last)
            xd3_set_flags(stream.get(), XD3_FLUSH | stream.get()->flags);
        xd3_avail_input(stream.get(), window.data(), count);
        // The encoder works on the bytes in window, so the buffer is not refilled until XD3_INPUT
        // says they are used up.
        for (bool more = true; more;) {
            const int code = xd3_encode_input(stream.get());
            switch (code) {
            case XD3_INPUT:
                more = false;
                break;
            case XD3_OUTPUT:
                if (!output.write(reinterpret_cast<const char*>(stream.get()->next_out),
                                  static_cast<std::streamsize>(stream.get()->avail_out)))
                    throw failure("cannot write " + delta.string());
                xd3_consume_output(stream.get());
                break;
            case XD3_GETSRCBLK:
                // The encoder names the block it lacks in getblkno; load() makes it current, and
                // the next call resumes.
                cache.load(cache.get()->getblkno);
                break;
            case XD3_GOTHEADER:
            case XD3_WINSTART:
            case XD3_WINFINISH:
                break;
            default:
                throw failure("delta encoder on " + target.string() + ": " + message(stream.get(), code));
            }
        }
    }
    if (const int code = xd3_close_stream(stream.get()); code != 0)
        throw failure("delta encoder: " + message(stream.get(), code));
    // Buffered bytes may reach the disk as late as this, so a full disk can first show up after
    // close().
    output.close();
    if (!output)
        throw failure("cannot write " + delta.string());
}

} // namespace Vantor::publish
