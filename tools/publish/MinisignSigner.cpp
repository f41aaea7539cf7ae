/*
 * Loads a minisign secret key and makes detached signatures with it, in the text form that
 * minisign reads. Loading decodes the key file, decrypts the key if it has a password, and
 * compares its checksum before a signer exists. Both public signing methods only assemble a
 * trusted comment and share one routine that hashes the file and signs twice: first the hash, then
 * that signature together with the comment. Buffers that held the key are overwritten at the end
 * of a successful load, on a checksum mismatch, on a move and on destruction.
 */
#include "MinisignSigner.h"

#include "FileDigest.h"
#include "PublishError.h"
#include "platform/FileStreams.h"

#include <sodium.h>


#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor::publish {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr const char* kPasswordVariable = "VANTOR_PUBLISH_KEY_PASSWORD";
constexpr size_t kMaximumKeyFile = 4096;
// Layout of a decoded secret key: algorithm, key derivation, checksum
// algorithm, salt, derivation limits, then key id, key and checksum (the
// last three encrypted when a password protects them).
constexpr size_t kSaltOffset = 6;
constexpr size_t kSaltSize = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
constexpr size_t kOpsOffset = kSaltOffset + kSaltSize;
constexpr size_t kMemOffset = kOpsOffset + 8;
constexpr size_t kSecretOffset = kMemOffset + 8;
constexpr size_t kKeyIdSize = 8;
constexpr size_t kChecksumSize = 32;
// 8 + 64 + 32 = 104 bytes. With the secret part starting at 6 + 32 + 8 + 8 = 54, a whole key has
// 158 bytes.
constexpr size_t kSecretSize = kKeyIdSize + crypto_sign_SECRETKEYBYTES + kChecksumSize;
constexpr size_t kKeySize = kSecretOffset + kSecretSize;

std::string base64(const unsigned char* data, size_t size)
{
    // The length macro counts the terminating zero that libsodium writes, so the string is cut
    // back to the text afterwards.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

uint64_t littleEndian64(const unsigned char* bytes)
{
    uint64_t value = 0;
    // Starts with the last byte, the most significant one: 00 01 followed by six zero bytes gives
    // 256.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

Bytes decodeKeyLine(const fs::path& keyFile)
{
    std::ifstream stream = platform::openInputStream(keyFile, std::ios::binary);
    if (!stream)
        throw badInput("cannot read the sign key " + keyFile.string());
    // One byte more than the limit is requested, so that a file of exactly the limit can be told
    // from a longer one without reading the rest.
    std::string content(kMaximumKeyFile + 1, '\0');
    stream.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<size_t>(stream.gcount()));
    if (content.size() > kMaximumKeyFile)
        throw badInput("the sign key " + keyFile.string() + " is not a minisign secret key");
    std::istringstream lines(content);
    std::string comment;
    std::string line;
    std::getline(lines, comment);
    std::getline(lines, line);
    // A key file with Windows line ends leaves a '\r' here, which the decoder would refuse because
    // it is told to ignore no characters.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    // The spare byte lets a key that is one byte too long decode and then fail the length test,
    // instead of looking like one that fits.
    Bytes key(kKeySize + 1);
    size_t length = 0;
    // The order counts: the key bytes are looked at only after decoding succeeded with the full
    // length. With no end pointer passed, the decoder also refuses text left over after the
    // base64.
    if (comment.rfind("untrusted comment:", 0) != 0
        || sodium_base642bin(key.data(), key.size(), line.data(), line.size(), nullptr, &length, nullptr,
                             sodium_base64_VARIANT_ORIGINAL)
               != 0
        || length != kKeySize || key[0] != 'E' || key[1] != 'd' || key[4] != 'B' || key[5] != '2')
        throw badInput("the sign key " + keyFile.string() + " is not a minisign secret key");
    key.resize(length);
    return key;
}

void decrypt(Bytes& key, const fs::path& keyFile)
{
    const char* password = std::getenv(kPasswordVariable);
    if (password == nullptr)
        throw badInput("the sign key " + keyFile.string() + " is encrypted: set its password in " +
                       std::string(kPasswordVariable));
    // The derived bytes cover key id, key and checksum alike, so all three are unreadable until
    // the loop below has run.
    Bytes stream(kSecretSize);
    // The salt and both limits come from the key file, since the same password gives the same
    // bytes only with the same parameters.
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password, std::strlen(password),
                                           key.data() + kSaltOffset, littleEndian64(key.data() + kOpsOffset),
                                           static_cast<size_t>(littleEndian64(key.data() + kMemOffset)))
        != 0)
        throw badInput("cannot derive the key of " + keyFile.string() + " from its password");
    // XOR is its own inverse, so the operation that encrypted the bytes restores them: 0x5A ^ 0x0F
    // is 0x55, and 0x55 ^ 0x0F is 0x5A again.
    for (size_t i = 0; i < kSecretSize; ++i)
        key[kSecretOffset + i] ^= stream[i];
    sodium_memzero(stream.data(), stream.size());
}

} // namespace

MinisignSigner MinisignSigner::load(const fs::path& keyFile)
{
    // A repeated call returns 1, which is not an error, so loading several keys in one process
    // works.
    if (sodium_init() < 0)
        throw failure("libsodium cannot start");
    Bytes key = decodeKeyLine(keyFile);
    // These two bytes name the key derivation: "Sc" stands for scrypt, and two zero bytes for
    // none.
    const bool encrypted = key[2] == 'S' && key[3] == 'c';
    if (encrypted)
        decrypt(key, keyFile);
    else if (key[2] != 0 || key[3] != 0)
        throw badInput("the sign key " + keyFile.string() + " uses an unknown key derivation");

    const unsigned char* secret = key.data() + kSecretOffset;
    std::array<unsigned char, kChecksumSize> checksum{};
    // The checksum covers the two algorithm bytes, the key id and the key. It must be computed
    // after decryption, because it is made over the plain values.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, checksum.size());
    crypto_generichash_update(&state, key.data(), 2);
    crypto_generichash_update(&state, secret, kKeyIdSize + crypto_sign_SECRETKEYBYTES);
    crypto_generichash_final(&state, checksum.data(), checksum.size());
    // An unencrypted key (minisign -W) may carry no checksum at all.
    const unsigned char* stored = secret + kKeyIdSize + crypto_sign_SECRETKEYBYTES;
    // For an encrypted key the comparison cannot be skipped: a wrong password also yields bytes,
    // and only the checksum shows that they are not the key.
    const bool checked = encrypted || !sodium_is_zero(stored, kChecksumSize);
    if (checked && sodium_memcmp(checksum.data(), stored, checksum.size()) != 0) {
        sodium_memzero(key.data(), key.size());
        throw badInput("the sign key " + keyFile.string() + " does not load (wrong password or damaged key)");
    }
    MinisignSigner signer;
    std::memcpy(signer.keyId_.data(), secret, kKeyIdSize);
    std::memcpy(signer.secretKey_.data(), secret + kKeyIdSize, crypto_sign_SECRETKEYBYTES);
    sodium_memzero(key.data(), key.size());
    return signer;
}

MinisignSigner::~MinisignSigner() { sodium_memzero(secretKey_.data(), secretKey_.size()); }

// Moving a std::array copies it, so without the wipe the moved-from signer would still hold the
// secret key.
MinisignSigner::MinisignSigner(MinisignSigner&& other) noexcept
    : keyId_(other.keyId_), secretKey_(other.secretKey_), timestamp_(other.timestamp_)
{
    sodium_memzero(other.secretKey_.data(), other.secretKey_.size());
}

std::string MinisignSigner::sign(const fs::path& file, const std::string& displayName,
                                 const std::optional<std::string>& version) const
{
    // The fields appear in the comment in the order they are added. A timestamp or version that is
    // not set is left out altogether.
    TrustedComment comment;
    if (timestamp_)
        comment.add(TrustedComment::kTimestamp, std::to_string(*timestamp_));
    comment.add(TrustedComment::kFile, displayName);
    if (version)
        comment.add(TrustedComment::kVersion, *version);
    return signWithComment(file, comment);
}

std::string MinisignSigner::signServerFile(const fs::path& file, const std::string& game, uint64_t timestamp,
                                           const std::optional<uint64_t>& expires) const
{
    TrustedComment comment;
    comment.add(TrustedComment::kTimestamp, std::to_string(timestamp));
    // Only the last element of the path goes into the comment, so the publisher's directories do
    // not show in it.
    comment.add(TrustedComment::kFile, file.filename().string());
    comment.add(TrustedComment::kGame, game);
    if (expires)
        comment.add(TrustedComment::kExpires, std::to_string(*expires));
    return signWithComment(file, comment);
}

std::string MinisignSigner::signWithComment(const fs::path& file, TrustedComment comment) const
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    // The file is hashed block by block and only its 64-byte hash is signed, so large archives
    // need little memory.
    readBlocks(file, [&state](const unsigned char* data, size_t size) { crypto_generichash_update(&state, data, size); });
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());

    // Two algorithm bytes, eight of key id and 64 of signature make 74. The capital 'D' marks a
    // signature over the hash, as opposed to "Ed" for one over the file itself.
    std::array<unsigned char, 2 + 8 + crypto_sign_BYTES> signature{};
    signature[0] = 'E';
    signature[1] = 'D';
    std::memcpy(signature.data() + 2, keyId_.data(), keyId_.size());
    crypto_sign_detached(signature.data() + 10, nullptr, hash.data(), hash.size(), secretKey_.data());

    // The word has to be added before the text is taken, because the second signature covers
    // exactly the text that is printed.
    const std::string trusted = comment.addWord(TrustedComment::kHashed).text();
    // The first ten bytes, algorithm and key id, are skipped: the second signature covers the 64
    // signature bytes followed by the trusted comment. This ties the comment to the file, so
    // changing either one breaks the check.
    Bytes global(signature.begin() + 10, signature.end());
    global.insert(global.end(), trusted.begin(), trusted.end());
    std::array<unsigned char, crypto_sign_BYTES> globalSignature{};
    crypto_sign_detached(globalSignature.data(), nullptr, global.data(), global.size(), secretKey_.data());

    // Four lines: a free comment that no signature covers, the signature, the trusted comment and
    // the signature over it.
    return "untrusted comment: signature from vantor-publish secret key\n" + base64(signature.data(), signature.size()) +
           "\ntrusted comment: " + trusted + "\n" + base64(globalSignature.data(), globalSignature.size()) + "\n";
}

std::string MinisignSigner::publicKey() const
{
    std::array<unsigned char, 2 + 8 + crypto_sign_PUBLICKEYBYTES> key{};
    // The key itself is marked "Ed" although the signatures say "ED"; the two markers are not
    // interchangeable.
    key[0] = 'E';
    key[1] = 'd';
    std::memcpy(key.data() + 2, keyId_.data(), keyId_.size());
    // The public half is taken from the secret key, so it matches the signatures without being
    // stored separately. The result is 2 + 8 + 32 = 42 bytes, or 56 characters of base64.
    crypto_sign_ed25519_sk_to_pk(key.data() + 10, secretKey_.data());
    return base64(key.data(), key.size());
}

} // namespace Vantor::publish
