#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace Vantor::test {

// A fresh unencrypted key pair made by the real minisign tool, so that
// signatures are checked against what a publisher actually produces.
struct MinisignKey {
    boost::filesystem::path secretKeyFile;
    boost::filesystem::path publicKeyFile;
    std::string publicKey; // the public key file's key line

    // "key.sec" and "key.pub" in directory, which is created when missing.
    // Throws when minisign fails.
    static MinisignKey generate(const boost::filesystem::path& directory);

    // The text of file's signature by this key, with that trusted comment,
    // written beside the file as minisign does. Throws when minisign fails.
    std::string sign(const boost::filesystem::path& file, const std::string& trustedComment) const;
};

} // namespace Vantor::test
