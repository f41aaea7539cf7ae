#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vantor {

// The trusted comment of a minisign signature as this system writes and
// reads it: fields separated by tabs, each "key:value" or a bare word, as in
// "timestamp:1700000000\tfile:Vantor\tversion:2.14\thashed". minisign writes
// the same shape and signs any text there, so the signatures stay minisign's
// own. What a comment says is worth something only once its signature has
// verified, which covers the comment too.
class TrustedComment {
public:
    static constexpr const char* kTimestamp = "timestamp";
    // The program's file name.
    static constexpr const char* kFile = "file";
    // The version the program was published as.
    static constexpr const char* kVersion = "version";
    static constexpr const char* kHashed = "hashed";
    // The game a signed server file belongs to (the internal name).
    static constexpr const char* kGame = "game";
    // When a signed server file stops being trusted, in seconds since the
    // epoch like the timestamp.
    static constexpr const char* kExpires = "expires";

    static TrustedComment parse(const std::string& text);

    // Throws std::invalid_argument for a key or value that would break the
    // comment's line or its fields (a tab, a line end; a colon in a key).
    TrustedComment& add(const std::string& key, const std::string& value);
    TrustedComment& addWord(const std::string& word);

    // Nothing when the key is absent, or present more than once: a comment
    // that says two things says nothing.
    std::optional<std::string> field(const std::string& key) const;
    std::string text() const;

private:
    // A bare word has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> fields_;
};

} // namespace Vantor
