#include "platform/FileStreams.h"

#include <filesystem>

namespace Vantor::platform {

namespace {

// The standard library opens a std::filesystem::path through its native
// form: the bytes on POSIX, the wide name on Windows (_wfopen with MinGW's
// libstdc++, as with MSVC's). boost::filesystem::ifstream does not: with
// libstdc++ it opens path.string(), the ANSI name. Handing over the native
// form unconverted keeps every name whole on both systems, without a twin.
std::filesystem::path standardPath(const boost::filesystem::path& path)
{
    return std::filesystem::path(path.native());
}

} // namespace

std::ifstream openInputStream(const boost::filesystem::path& path, std::ios::openmode mode)
{
    std::ifstream stream;
    stream.open(standardPath(path), mode);
    return stream;
}

std::ofstream openOutputStream(const boost::filesystem::path& path, std::ios::openmode mode)
{
    std::ofstream stream;
    stream.open(standardPath(path), mode);
    return stream;
}

std::filebuf* openFileBuffer(std::filebuf& buffer, const boost::filesystem::path& path, std::ios::openmode mode)
{
    return buffer.open(standardPath(path), mode);
}

} // namespace Vantor::platform
