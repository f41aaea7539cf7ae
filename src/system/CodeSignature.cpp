/*
 * Verifies detached Ed25519 signatures in the minisign format, for files and for data in memory.
 * The public functions wrap the content in a Source, which pushes blocks to a hash, and hand it
 * with the signature text and a base64 key to verifyOrNothing(). There verify() parses both,
 * compares key ids and checks the signature over the trusted comment before it reads any content.
 * Success yields the trusted comment; each failure gives the same empty result, with no reason.
 * The publisher key can be overridden, and that override is the only state changed between calls,
 * guarded by a mutex.
 */
#include "system/CodeSignature.h"

#include "platform/FileStreams.h"

#include <vantor/BuildSettings.h>

#include <sodium.h>


#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Vantor {

namespace {

constexpr size_t kAlgorithmSize = 2;
constexpr size_t kKeyIdSize = 8;
// Key and signature share one layout, algorithm, key id, payload: 2 + 8 + 32 = 42 bytes for a key,
// 2 + 8 + 64 = 74 for a signature.
constexpr size_t kPublicKeySize = kAlgorithmSize + kKeyIdSize + crypto_sign_PUBLICKEYBYTES;
constexpr size_t kSignatureSize = kAlgorithmSize + kKeyIdSize + crypto_sign_BYTES;
// A signature file is four short lines; a long one is not a signature.
constexpr std::streamsize kMaximumSignatureFileSize = 8192;
constexpr std::streamsize kBlockSize = 65536;
// The space that ends each prefix is part of the match; a line without it is refused.
constexpr const char* kUntrustedPrefix = "untrusted comment: ";
constexpr const char* kTrustedPrefix = "trusted comment: ";

using Bytes = std::vector<unsigned char>;

struct PublicKey {
    Bytes keyId;
    Bytes key;
};

struct Signature {
    // "Ed" signs the file itself, "ED" its BLAKE2b-512 hash.
    bool prehashed = false;
    Bytes keyId;
    Bytes signature;
    // Held without its prefix and line end, which is the form that globalSignature covers.
    std::string trustedComment;
    Bytes globalSignature;
};

// Guards keyOverride.
std::mutex keyMutex;
std::optional<std::string> keyOverride;

bool sodiumReady()
{
    // sodium_init() gives 1 when the library was already initialised, so only a negative value is
    // a failure. The static keeps the first answer for the rest of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string withoutLineEnd(std::string text)
{
    // getline() leaves the '\r' of a Windows line end, which would spoil both the base64 and the
    // signed comment.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Exactly expectedSize bytes, or nothing.
std::optional<Bytes> decodeBase64(const std::string& text, size_t expectedSize)
{
    // Given an end pointer, libsodium stops at the first foreign character without failing, so
    // comparing end with the text's end is what refuses trailing characters. The spare byte lets a
    // result one byte too long decode and then fail on its length.
    Bytes bytes(expectedSize + 1);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size() || length != expectedSize)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The range must lie inside bytes; callers ensure it by slicing only what decodeBase64() returned
// at its exact size.
Bytes slice(const Bytes& bytes, size_t offset, size_t size)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

std::optional<PublicKey> parsePublicKey(const std::string& base64)
{
    const std::optional<Bytes> bytes = decodeBase64(trimmed(base64), kPublicKeySize);
    // A key is marked "Ed" even when the signatures made with it are "ED".
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::nullopt;
    return PublicKey{slice(*bytes, kAlgorithmSize, kKeyIdSize),
                     slice(*bytes, kAlgorithmSize + kKeyIdSize, crypto_sign_PUBLICKEYBYTES)};
}

std::optional<std::string> readSignatureFile(const boost::filesystem::path& path)
{
    std::ifstream stream = platform::openInputStream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    // One byte over the limit is asked for, so that a longer file shows itself: 8192 bytes pass,
    // 8193 do not. A shorter file sets the fail bit as well, hence the test of bad() alone.
    std::string content(static_cast<size_t>(kMaximumSignatureFileSize) + 1, '\0');
    stream.read(content.data(), kMaximumSignatureFileSize + 1);
    if (stream.bad() || stream.gcount() > kMaximumSignatureFileSize)
        return std::nullopt;
    content.resize(static_cast<size_t>(stream.gcount()));
    return content;
}

std::vector<std::string> lines(const std::string& content)
{
    std::vector<std::string> result;
    std::istringstream text(content);
    for (std::string line; std::getline(text, line);)
        result.push_back(withoutLineEnd(line));
    return result;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::optional<Signature> parseSignature(const std::string& content)
{
    // Repeated here because verifiedPublisherComment() passes text that never went through
    // readSignatureFile().
    if (content.size() > static_cast<size_t>(kMaximumSignatureFileSize))
        return std::nullopt;
    const std::vector<std::string> text = lines(content);
    // Lines after the fourth are ignored. The text after the untrusted prefix is neither kept nor
    // verified.
    if (text.size() < 4 || !startsWith(text[0], kUntrustedPrefix) || !startsWith(text[2], kTrustedPrefix))
        return std::nullopt;
    const std::optional<Bytes> signature = decodeBase64(text[1], kSignatureSize);
    const std::optional<Bytes> global = decodeBase64(text[3], crypto_sign_BYTES);
    if (!signature || !global || (*signature)[0] != 'E')
        return std::nullopt;
    const unsigned char form = (*signature)[1];
    if (form != 'd' && form != 'D')
        return std::nullopt;
    Signature result;
    result.prehashed = form == 'D';
    result.keyId = slice(*signature, kAlgorithmSize, kKeyIdSize);
    result.signature = slice(*signature, kAlgorithmSize + kKeyIdSize, crypto_sign_BYTES);
    result.trustedComment = text[2].substr(std::strlen(kTrustedPrefix));
    result.globalSignature = *global;
    return result;
}

// What is signed, handed block by block to a consumer; false when it cannot
// be read to its end. Files are read in blocks, never whole.
using Consumer = std::function<void(const unsigned char*, size_t)>;
using Source = std::function<bool(const Consumer&)>;

// The path is copied into the function, and each call opens the file anew. An empty file consumes
// nothing and still succeeds.
Source fileSource(const boost::filesystem::path& path)
{
    return [path](const Consumer& consume) {
        std::ifstream stream = platform::openInputStream(path, std::ios::binary);
        if (!stream)
            return false;
        std::vector<char> block(static_cast<size_t>(kBlockSize));
        while (stream) {
            stream.read(block.data(), kBlockSize);
            // The last, partial read puts the stream in a failed state but still delivers bytes:
            // 70000 bytes arrive as 65536 and then 4464.
            if (stream.gcount() > 0)
                consume(reinterpret_cast<const unsigned char*>(block.data()), static_cast<size_t>(stream.gcount()));
        }
        // Tells the end of the file from a read error, after which the hash would cover only part
        // of the content.
        return stream.eof() && !stream.bad();
    };
}

// Holds a reference, unlike fileSource(), so the string must outlive the Source.
Source memorySource(const std::string& data)
{
    return [&data](const Consumer& consume) {
        consume(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return true;
    };
}

bool verifyPrehashed(const Source& file, const Signature& signature, const PublicKey& key)
{
    crypto_generichash_state state;
    // BLAKE2b mixes the output length into its start state, so the 64 bytes given here must match
    // the size asked of the final call.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (!file([&](const unsigned char* data, size_t size) { crypto_generichash_update(&state, data, size); }))
        return false;
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) == 0;
}

// S must be below the group order, as the one-shot verification requires.
bool isCanonicalScalar(const unsigned char* scalar)
{
    // The reduction takes 64 little-endian bytes, so the 32-byte scalar is padded with zeros at
    // its high end. A value below the order L comes back unchanged; L + 5 comes back as 5 and is
    // refused. Otherwise S and S + L would both satisfy the equation, giving one signature two
    // spellings.
    std::array<unsigned char, crypto_core_ed25519_NONREDUCEDSCALARBYTES> wide{};
    std::memcpy(wide.data(), scalar, crypto_core_ed25519_SCALARBYTES);
    std::array<unsigned char, crypto_core_ed25519_SCALARBYTES> reduced{};
    crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
    return std::memcmp(reduced.data(), scalar, reduced.size()) == 0;
}

// A legacy signature is a plain Ed25519 signature of the whole file. The
// one-shot libsodium call would need the file in memory, so the equation
// [S]B = R + [H(R || A || file)]A is checked here with the hash streamed.
bool verifyLegacy(const Source& file, const Signature& signature, const PublicKey& key)
{
    const unsigned char* r = signature.signature.data();
    // The 64 signature bytes are R followed by S, 32 each.
    const unsigned char* s = r + crypto_core_ed25519_BYTES;
    const unsigned char* a = key.key.data();
    if (!isCanonicalScalar(s) || crypto_core_ed25519_is_valid_point(a) != 1)
        return false;
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    // Ed25519 fixes this order, R, then A, then the message; any other gives a different k.
    crypto_hash_sha512_update(&state, r, crypto_core_ed25519_BYTES);
    crypto_hash_sha512_update(&state, a, crypto_core_ed25519_BYTES);
    if (!file([&](const unsigned char* data, size_t size) { crypto_hash_sha512_update(&state, data, size); }))
        return false;
    std::array<unsigned char, crypto_hash_sha512_BYTES> digest{};
    crypto_hash_sha512_final(&state, digest.data());
    std::array<unsigned char, crypto_core_ed25519_SCALARBYTES> k{};
    crypto_core_ed25519_scalar_reduce(k.data(), digest.data());

    std::array<unsigned char, crypto_core_ed25519_BYTES> sB{};
    std::array<unsigned char, crypto_core_ed25519_BYTES> kA{};
    std::array<unsigned char, crypto_core_ed25519_BYTES> expectedR{};
    // The equation is solved for R, as [S]B - [k]A. The noclamp variants are needed because
    // clamping would alter bits of S and k. A nonzero return from any step counts as a failed
    // verification.
    if (crypto_scalarmult_ed25519_base_noclamp(sB.data(), s) != 0
        || crypto_scalarmult_ed25519_noclamp(kA.data(), k.data(), a) != 0
        || crypto_core_ed25519_sub(expectedR.data(), sB.data(), kA.data()) != 0)
        return false;
    return sodium_memcmp(expectedR.data(), r, expectedR.size()) == 0;
}

bool verifyGlobalSignature(const Signature& signature, const PublicKey& key)
{
    // The signed bytes are the 64 of the file signature directly followed by the comment, so a
    // comment moved over from another signature fails.
    Bytes signedPart = signature.signature;
    signedPart.insert(signedPart.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    return crypto_sign_verify_detached(signature.globalSignature.data(), signedPart.data(), signedPart.size(),
                                       key.key.data())
        == 0;
}

// The trusted comment of a signature that verifies.
std::optional<std::string> verify(const Source& file, const std::optional<std::string>& signatureText,
                                  const std::string& publicKeyBase64)
{
    if (!sodiumReady() || !signatureText)
        return std::nullopt;
    const std::optional<PublicKey> key = parsePublicKey(publicKeyBase64);
    if (!key)
        return std::nullopt;
    const std::optional<Signature> signature = parseSignature(*signatureText);
    // The content, possibly large, is read only once the key id and the comment's signature have
    // passed.
    if (!signature || signature->keyId != key->keyId || !verifyGlobalSignature(*signature, *key))
        return std::nullopt;
    const bool verified =
        signature->prehashed ? verifyPrehashed(file, *signature, *key) : verifyLegacy(file, *signature, *key);
    if (!verified)
        return std::nullopt;
    return signature->trustedComment;
}

std::optional<std::string> verifyOrNothing(const Source& file, const std::optional<std::string>& signatureText,
                                           const std::string& publicKeyBase64)
{
    try {
        return verify(file, signatureText, publicKeyBase64);
    } catch (const std::exception&) {
        // An exception, such as a failed allocation, thus counts as not verified instead of
        // reaching the caller.
        return std::nullopt;
    }
}

std::string publisherKey()
{
    // The key is returned as a copy, so the lock is not held during a verification.
    std::lock_guard<std::mutex> lock(keyMutex);
    return keyOverride ? *keyOverride : std::string(VANTOR_SIGNING_PUBLIC_KEY);
}

} // namespace

bool verifyDetachedSignature(const boost::filesystem::path& file, const boost::filesystem::path& signatureFile,
                             const std::string& publicKeyBase64)
{
    return verifyOrNothing(fileSource(file), readSignatureFile(signatureFile), publicKeyBase64).has_value();
}

std::optional<std::string> verifiedSignatureComment(const boost::filesystem::path& program)
{
    const std::string key = publisherKey();
    // Without a publisher key nothing can verify, so neither file is opened.
    if (key.empty())
        return std::nullopt;
    boost::filesystem::path signatureFile = program;
    // Appended to the full name, not put in place of the extension: tool.exe goes with
    // tool.exe.minisig.
    signatureFile += ".minisig";
    return verifyOrNothing(fileSource(program), readSignatureFile(signatureFile), key);
}

std::optional<std::string> verifiedPublisherComment(const std::string& data, const std::string& signatureText)
{
    const std::string key = publisherKey();
    if (key.empty())
        return std::nullopt;
    return verifyOrNothing(memorySource(data), signatureText, key);
}

bool verifyCodeSignature(const boost::filesystem::path& program)
{
    // Tests that a comment is present, not what it says, so a verified signature with an empty
    // comment counts.
    return verifiedSignatureComment(program).has_value();
}

void overridePublisherKeyForTesting(std::string publicKeyBase64)
{
    std::lock_guard<std::mutex> lock(keyMutex);
    // Stays in force until the next call. An empty string is an override too: it replaces the
    // built-in key and makes the publisher checks fail.
    keyOverride = std::move(publicKeyBase64);
}

} // namespace Vantor
