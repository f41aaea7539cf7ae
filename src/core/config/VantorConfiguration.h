#pragma once

#include "core/Singleton.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace Vantor {

// The process-wide table of named settings. A name that was never set falls
// back to the built-in defaults; values may refer to other properties as
// {%NAME%}, resolved only by expand().
class VantorConfiguration : public Singleton<VantorConfiguration> {
public:
    // The set value, else the built-in default, else the empty text (and a
    // "No value for property" line on the standard output). Not expanded.
    std::wstring getProperty(const std::wstring& name);
    void setProperty(const std::wstring& name, const std::wstring& value);
    void setUnsignedProperty(const std::wstring& name, uint32_t value);
    // 0 (unsigned) or -1 (signed) when the value is not entirely a decimal number.
    uint32_t getUnsignedProperty(const std::wstring& name);
    int32_t getIntProperty(const std::wstring& name);
    bool hasProperty(const std::wstring& name);
    // Every name with the value getProperty() would give for it.
    std::map<std::wstring, std::wstring> getAllProperties();

    // Replaces each {%NAME%} whose property has a value; an inserted value is
    // not scanned again.
    std::wstring expand(const std::wstring& text);

    // The news feed address for a language code (lower case, e.g. "fr"): the
    // language's own variant when there is one, else the generic address with
    // feedCode (the code itself when empty) in place of its "%s". Neither is
    // expanded. Asks for no missing property, so it prints nothing.
    std::wstring newsRssUrl(const std::wstring& languageCode, const std::wstring& feedCode = std::wstring());
    // The changelog address for a language code, expanded.
    std::wstring changelogUrl(const std::wstring& languageCode);

private:
    // The value when the property is set or has a default; never prints.
    std::optional<std::wstring> findProperty(const std::wstring& name);

    friend class Singleton<VantorConfiguration>;
    VantorConfiguration() = default;
    ~VantorConfiguration() = default;

    std::mutex mutex_;
    std::map<std::wstring, std::wstring> values_;
};

} // namespace Vantor
