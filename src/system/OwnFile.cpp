/*
 * Writes a file through a C FILE handle while callers use a std::ostream. The constructor opens
 * the handle and shares it with the stream's buffer, whose overrides turn stream output into
 * fputc, fwrite and fflush calls. The buffer remembers the errno of its first failure;
 * syncToDisk() and close() copy it into error_.
 */
#include "system/OwnFile.h"

#include <cerrno>

namespace Vantor {

namespace {

// Downloads and game archives go through in large pieces.
constexpr size_t kBufferSize = 64 * 1024;

} // namespace

OwnFile::OwnFile(const boost::filesystem::path& path, platform::OwnFileOpening opening)
{
    file_ = platform::openOwnFile(path, opening, error_);
    buffer_.file = file_;
    // setvbuf has to come before the first write on the handle.
    if (file_ == nullptr)
        stream_.setstate(std::ios::badbit);
    else
        std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

OwnFile::~OwnFile()
{
    close();
}

void OwnFile::keepWriteError()
{
    // A reason already in error_ is kept, so the caller sees the first cause.
    if (!error_ && buffer_.writeError != 0)
        error_.assign(buffer_.writeError, boost::system::generic_category());
}

bool OwnFile::syncToDisk()
{
    keepWriteError();
    if (file_ == nullptr || !stream_)
        return false;
    return platform::syncToDisk(file_, error_);
}

bool OwnFile::close()
{
    if (file_ == nullptr)
        return false;
    keepWriteError();
    // fclose writes out what stdio still holds and can fail for that reason; clearing errno keeps
    // an older value from being reported.
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    if (!closed && !error_)
        error_.assign(errno, boost::system::generic_category());
    file_ = buffer_.file = nullptr;
    // Read before badbit is set below, or a good close would look failed.
    const bool written = closed && !stream_.bad();
    stream_.setstate(std::ios::badbit);
    return written;
}

OwnFile::Buffer::int_type OwnFile::Buffer::overflow(int_type c)
{
    // An eof argument carries no character to write, and returning eof would signal failure.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    if (file != nullptr && std::fputc(c, file) != EOF)
        return c;
    writeError = writeError != 0 ? writeError : errno;
    return traits_type::eof();
}

std::streamsize OwnFile::Buffer::xsputn(const char* bytes, std::streamsize count)
{
    // Nothing to write may come with no buffer at all (the delta decoder's
    // empty output): fwrite must never be handed a null pointer.
    if (file == nullptr || count <= 0)
        return 0;
    const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(count), file);
    if (written != static_cast<size_t>(count))
        writeError = writeError != 0 ? writeError : errno;
    return static_cast<std::streamsize>(written);
}

int OwnFile::Buffer::sync()
{
    if (file != nullptr && std::fflush(file) == 0)
        return 0;
    writeError = writeError != 0 ? writeError : errno;
    return -1;
}

} // namespace Vantor
