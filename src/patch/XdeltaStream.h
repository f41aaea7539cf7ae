#pragma once

#include <xdelta3/xdelta3-lib.h>

#include <cstring>

namespace Vantor {

// Owns one xdelta3 stream, encoder's or decoder's, so that whatever ends
// its use (an error, an exception from a progress callback) frees it too.
class XdeltaStream {
public:
    XdeltaStream() { std::memset(&stream_, 0, sizeof stream_); }
    ~XdeltaStream()
    {
        xd3_close_stream(&stream_);
        xd3_free_stream(&stream_);
    }
    XdeltaStream(const XdeltaStream&) = delete;
    XdeltaStream& operator=(const XdeltaStream&) = delete;

    xd3_stream* get() { return &stream_; }

private:
    xd3_stream stream_;
};

} // namespace Vantor
