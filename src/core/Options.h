#pragma once

#include "core/Singleton.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace Vantor {

// The player's settings, kept in a small XML file next to the executable.
// A key such as "Proxy.proxy-port" (split at '.' and '/') names nested
// elements under the root "Config"; the value is the last element's text.
// Getters give the caller's default for a missing or unreadable value;
// setters change the document in memory only, until save().
class Options : public Singleton<Options> {
public:
    void setFilePath(const boost::filesystem::path& path);
    // Reads the file once; a missing or malformed file leaves an empty
    // document that the next save() replaces.
    void load();
    bool save();

    bool getBool(const std::string& key, bool defaultValue);
    int32_t getInt(const std::string& key, int32_t defaultValue);
    int16_t getShort(const std::string& key, int16_t defaultValue);
    uint16_t getUnsignedShort(const std::string& key, uint16_t defaultValue);
    std::string getString(const std::string& key, const std::string& defaultValue);
    // A stored text that cannot be unscrambled reads as the empty string.
    std::string getScrambledString(const std::string& key, const std::string& defaultValue);

    void setBool(const std::string& key, bool value);
    void setInt(const std::string& key, int32_t value);
    void setShort(const std::string& key, int16_t value);
    void setUnsignedShort(const std::string& key, uint16_t value);
    void setString(const std::string& key, const std::string& value);
    void setScrambledString(const std::string& key, const std::string& value);

    // The reversible hexadecimal form the password is stored in.
    static std::string scramble(const std::string& plain, unsigned offset);
    // Empty when the text is not a scrambled value.
    static std::string unscramble(const std::string& scrambled);

private:
    friend class Singleton<Options>;
    Options();
    ~Options();

    // The element's text, or nothing when the element or its text is missing.
    bool readText(const std::string& key, std::string& text);
    void writeText(const std::string& key, const std::string& text);
    void ensureDocument();

    std::recursive_mutex mutex_;
    boost::filesystem::path filePath_;
    std::unique_ptr<tinyxml2::XMLDocument> document_;
    tinyxml2::XMLElement* root_ = nullptr;
};

} // namespace Vantor
