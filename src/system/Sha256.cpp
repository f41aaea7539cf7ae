/*
 * Computes SHA-256 over libcrypto's digest context: the constructor starts it, update() adds
 * pieces in order and hexDigest() finishes it. A failed libcrypto call becomes a
 * std::runtime_error.
 */
#include "system/Sha256.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace Vantor {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : state_(std::make_unique<State>())
{
    // If this throws, state_ is already built and its destructor frees the context.
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 could not be started");
}

// Defined here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size)
{
    if (EVP_DigestUpdate(state_->context, data, size) != 1)
        throw std::runtime_error("SHA-256 could not take more bytes");
}

std::string Sha256::hexDigest()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &size) != 1)
        throw std::runtime_error("SHA-256 could not be finished");
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0xA7 gives "a7", and 32 bytes give 64 digits.
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::string Sha256::ofText(const std::string& bytes)
{
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hexDigest();
}

} // namespace Vantor
