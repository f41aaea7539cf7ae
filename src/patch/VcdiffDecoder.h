#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vantor {

// Hears, on the decoding thread, how many bytes the decoder has written so
// far. It may throw (a thread interruption): the decoder then frees what it
// holds and lets the exception through.
using XdeltaCallback = void (*)(uint64_t bytesWritten, void* context);

// Applies a VCDIFF delta (xdelta3) to a file, streaming: the old file is read
// one block at a time and the new one written as it comes, so the memory of
// a decoding does not grow with the size of the files.
class VcdiffDecoder {
public:
    // Window of the decoder and size of the blocks read from the old file.
    static constexpr size_t kBufferSize = 16384;

    // Decodes deltaPath against sourcePath into outputPath (UTF-8 paths;
    // callback may be null). The output is created as a file of the
    // program's own, never through a link, and only once both inputs could
    // be opened. 0 on success; otherwise the decoder's or the file layer's
    // non-zero code, after a line on the standard error stream.
    static int decode(const std::string& sourcePath, const std::string& deltaPath, const std::string& outputPath,
                      XdeltaCallback callback, void* context);
};

} // namespace Vantor
