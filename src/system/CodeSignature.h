#pragma once

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

namespace Vantor {

// Plain file reading and libsodium, the same on every system.
//
// Programs the updater downloads are started only when their detached
// minisign signature ("<program>.minisig", Ed25519) verifies against the
// publisher key built into the program (VANTOR_SIGNING_PUBLIC_KEY). Without
// a publisher key nothing verifies, so nothing downloaded is ever run.
bool verifyCodeSignature(const boost::filesystem::path& program);

// verifyCodeSignature(), giving what the signature vouches for besides the
// program's bytes: the trusted comment (the publisher names there the
// version and the program a build was signed as). Nothing when the
// signature does not verify.
std::optional<std::string> verifiedSignatureComment(const boost::filesystem::path& program);

// The same check for bytes held in memory, such as a file the update server
// sent, and the text of its signature: the trusted comment when the
// signature verifies against the publisher key, nothing otherwise.
std::optional<std::string> verifiedPublisherComment(const std::string& data, const std::string& signatureText);

// The check itself: signatureFile is a minisign signature of file, made by
// the key whose public line (the base64 text of a minisign public key) is
// given. Both the prehashed and the legacy signature forms are accepted; the
// trusted comment must be covered by the global signature. The file is read
// in blocks, never whole. Any unreadable or malformed input gives false.
bool verifyDetachedSignature(const boost::filesystem::path& file, const boost::filesystem::path& signatureFile,
                             const std::string& publicKeyBase64);

// Replaces the built-in publisher key for the rest of the process, so tests
// can sign with a key of their own. Thread-safe.
void overridePublisherKeyForTesting(std::string publicKeyBase64);

} // namespace Vantor
