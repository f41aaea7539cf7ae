#pragma once

#include "update/TrustedComment.h"

#include <boost/filesystem/path.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Vantor::publish {

// Signs files the way `minisign -S` does by default: a prehashed ("ED")
// Ed25519 signature of the file's BLAKE2b-512 hash, and a global signature
// over that signature and the trusted comment. The updater and `minisign -V`
// both accept the result.
class MinisignSigner {
public:
    // Loads a secret key file written by `minisign -G`, unencrypted (-W) or
    // protected by a password, which is then read from the environment
    // variable VANTOR_PUBLISH_KEY_PASSWORD. Throws a bad-input error when the
    // key does not load. The password is never printed.
    static MinisignSigner load(const boost::filesystem::path& keyFile);

    // Without a time, the trusted comment holds none and the same file
    // always gets the same signature.
    void setTimestamp(std::optional<uint64_t> seconds) { timestamp_ = seconds; }

    // The signature file's text for the file. The trusted comment names the
    // file (displayName) and, when given, the version it is published as:
    // the updater takes a build of itself only as the version and the
    // program its signature names.
    std::string sign(const boost::filesystem::path& file, const std::string& displayName,
                     const std::optional<std::string>& version = std::nullopt) const;

    // The signature file's text for a file the updater reads from the
    // server (definitions, deprecated versions, reset filters). Always
    // dated, since an updater that trusts only signed files judges their
    // age; the comment names the file as served (its last path element) and
    // the game, so that neither another file nor another game's file can
    // stand in for it, and, when given, the time it stops being trusted.
    // The time of programs' signatures (setTimestamp) plays no part.
    std::string signServerFile(const boost::filesystem::path& file, const std::string& game, uint64_t timestamp,
                               const std::optional<uint64_t>& expires) const;

    // The public key line, as in a minisign ".pub" file's second line.
    std::string publicKey() const;

    ~MinisignSigner();
    MinisignSigner(MinisignSigner&&) noexcept;
    MinisignSigner(const MinisignSigner&) = delete;
    MinisignSigner& operator=(const MinisignSigner&) = delete;
    MinisignSigner& operator=(MinisignSigner&&) = delete;

private:
    MinisignSigner() = default;

    // Adds the "hashed" word minisign ends its comments with, then signs.
    std::string signWithComment(const boost::filesystem::path& file, TrustedComment comment) const;

    std::array<unsigned char, 8> keyId_{};
    std::array<unsigned char, 64> secretKey_{};
    std::optional<uint64_t> timestamp_;
};

} // namespace Vantor::publish
