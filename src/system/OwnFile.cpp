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
    if (file_ == nullptr)
        stream_.setstate(std::ios::badbit);
    else
        std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

OwnFile::~OwnFile()
{
    close();
}

bool OwnFile::syncToDisk()
{
    if (file_ == nullptr || !stream_)
        return false;
    return platform::syncToDisk(file_, error_);
}

bool OwnFile::close()
{
    if (file_ == nullptr)
        return false;
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    if (!closed && !error_)
        error_.assign(errno, boost::system::generic_category());
    file_ = buffer_.file = nullptr;
    const bool written = closed && !stream_.bad();
    stream_.setstate(std::ios::badbit);
    return written;
}

OwnFile::Buffer::int_type OwnFile::Buffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    return file != nullptr && std::fputc(c, file) != EOF ? c : traits_type::eof();
}

std::streamsize OwnFile::Buffer::xsputn(const char* bytes, std::streamsize count)
{
    if (file == nullptr)
        return 0;
    return static_cast<std::streamsize>(std::fwrite(bytes, 1, static_cast<size_t>(count), file));
}

int OwnFile::Buffer::sync()
{
    return file != nullptr && std::fflush(file) == 0 ? 0 : -1;
}

} // namespace Vantor
