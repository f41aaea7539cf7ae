#include "FileDigest.h"

#include "PublishError.h"

#include <sodium.h>

#include <boost/filesystem/fstream.hpp>

#include <array>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

constexpr size_t kBlockSize = 1 << 16;

} // namespace

void readBlocks(const fs::path& file, const std::function<void(const unsigned char*, size_t)>& consume)
{
    fs::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw failure("cannot read " + file.string());
    std::vector<char> block(kBlockSize);
    while (stream) {
        stream.read(block.data(), static_cast<std::streamsize>(block.size()));
        consume(reinterpret_cast<const unsigned char*>(block.data()), static_cast<size_t>(stream.gcount()));
    }
    if (stream.bad())
        throw failure("cannot read " + file.string());
}

std::string sha256Hex(const fs::path& file)
{
    if (sodium_init() < 0)
        throw failure("libsodium cannot start");
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    readBlocks(file, [&state](const unsigned char* data, size_t size) { crypto_hash_sha256_update(&state, data, size); });
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

} // namespace Vantor::publish
