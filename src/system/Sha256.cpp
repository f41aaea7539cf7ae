#include "system/Sha256.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace Vantor {

struct Sha256::State {
    crypto_hash_sha256_state sodium;
};

Sha256::Sha256()
    : state_(std::make_unique<State>())
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    crypto_hash_sha256_init(&state_->sodium);
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size)
{
    crypto_hash_sha256_update(&state_->sodium, static_cast<const unsigned char*>(data), size);
}

std::string Sha256::hexDigest()
{
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state_->sodium, digest.data());
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

std::string Sha256::ofText(const std::string& bytes)
{
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hexDigest();
}

} // namespace Vantor
