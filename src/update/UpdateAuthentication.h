#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Vantor {

// Why a file from the update server was not trusted.
enum class AuthenticityProblem {
    Unsigned,     // no signature came with it
    BadSignature, // its signature is not the publisher's, or not of these bytes
    WrongFile,    // signed, but as another file or for another game
    Rollback,     // published before a publication this installation already took
    Expired,      // past the expiry its signature states
    ArchiveHash,  // an archive whose bytes are not those its signed definitions name
};

// In builds for publishers who sign their releases, nothing from the update
// server is trusted unless the publisher key vouches for it: the
// definitions, the deprecated versions list and the reset filters carry a
// detached signature whose trusted comment names the file, the game and the
// publication time (and may set an expiry); the archives are vouched for by
// the SHA-256 the signed definitions give. The newest publication time taken
// is remembered beside the components file, so an older signed tree served
// later (a rollback) is refused, as is an expired one (a freeze).
class UpdateAuthentication {
public:
    // Seconds since the epoch.
    using Clock = std::function<uint64_t()>;

    static constexpr const char* kMemoryFileName = "vantorPublication.txt";
    static constexpr const char* kSignatureSuffix = ".minisig";

    // Whether this build asks for signed updates, or a test turned it on.
    static bool required();
    static void requireForTesting(bool required);

    // The memory file in the working directory and the system's clock.
    UpdateAuthentication();
    UpdateAuthentication(boost::filesystem::path memoryFile, Clock clock);

    // Checks a server file's bytes, served under fileName (the last element
    // of its address), against the text of its signature (nothing when none
    // was served). When the file is trusted its publication time is
    // remembered if it is the newest yet. Every refusal is logged with the
    // file's name and the reason.
    std::optional<AuthenticityProblem> checkServerFile(const std::string& fileName, const std::string& bytes,
                                                       const std::optional<std::string>& signature);

    // The newest publication time taken so far; 0 when none.
    uint64_t newestPublication() const;

    // An archive's SHA-256 as the definitions give it: 64 hexadecimal
    // digits, compared without regard to case.
    static bool sameDigest(const std::string& expected, const std::string& actual);

private:
    std::optional<AuthenticityProblem> checkComment(const std::string& fileName, const std::string& comment);
    void remember(uint64_t timestamp);

    boost::filesystem::path memoryFile_;
    Clock clock_;
};

} // namespace Vantor
