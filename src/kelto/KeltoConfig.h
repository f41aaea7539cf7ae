#pragma once

#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLText;
} // namespace tinyxml2

namespace Vantor {

// The game's own settings file, "config.xml" in the game directory, of which
// the launcher keeps one entry in step with its language: the "entry" with
// key "lang.current" under the root "LangFile". The file belongs to the
// game: it is never created here and no entry is ever added to it.
class KeltoConfig {
public:
    static constexpr const char* kFileName = "config.xml";

    explicit KeltoConfig(boost::filesystem::path path = kFileName);
    ~KeltoConfig();
    KeltoConfig(const KeltoConfig&) = delete;
    KeltoConfig& operator=(const KeltoConfig&) = delete;

    // False when the file is missing (no error text), unreadable or not a
    // "LangFile"; true otherwise, with or without a language entry.
    bool load();
    void setLanguage(const std::wstring& code);
    // Replaces the file atomically and durably: a crash leaves the game the
    // old settings or the new ones, never a cut-off file.
    bool save();
    // Writes the launcher's current language when it differs from the
    // file's; the game manager's one call.
    void updateLanguage();

    const std::wstring& errorText() const { return errorText_; }
    const std::wstring& currentLanguage() const { return currentLanguage_; }

private:
    boost::filesystem::path path_;
    std::unique_ptr<tinyxml2::XMLDocument> document_;
    std::wstring errorText_;
    std::wstring currentLanguage_;
    tinyxml2::XMLText* languageText_ = nullptr;
};

} // namespace Vantor
