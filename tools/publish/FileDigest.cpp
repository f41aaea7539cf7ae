/*
 * Streams a file through a callback in blocks of 64 KiB, and builds the SHA-256 digest on top of
 * that by feeding each block to the hash.
 */
#include "FileDigest.h"

#include "PublishError.h"
#include "platform/FileStreams.h"
#include "system/Sha256.h"


#include <vector>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

constexpr size_t kBlockSize = 1 << 16;

} // namespace

void readBlocks(const fs::path& file, const std::function<void(const unsigned char*, size_t)>& consume)
{
    std::ifstream stream = platform::openInputStream(file, std::ios::binary);
    if (!stream)
        throw failure("cannot read " + file.string());
    std::vector<char> block(kBlockSize);
    while (stream) {
        stream.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read is usually short, so gcount gives the size that counts; an empty file
        // yields one call with size 0.
        consume(reinterpret_cast<const unsigned char*>(block.data()), static_cast<size_t>(stream.gcount()));
    }
    // Reaching the end sets the fail and end bits too, so only the bad bit tells a read error from
    // a normal finish.
    if (stream.bad())
        throw failure("cannot read " + file.string());
}

std::string sha256Hex(const fs::path& file)
{
    // The same digest the updater checks the archive with.
    Sha256 digest;
    readBlocks(file, [&digest](const unsigned char* data, size_t size) { digest.update(data, size); });
    return digest.hexDigest();
}

} // namespace Vantor::publish
