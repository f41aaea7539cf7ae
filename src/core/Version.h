#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor {

// A dotted version, parsed leniently: an unreadable text becomes the empty
// version (0.0), which is also what the word "empty" stands for. Comparison
// looks at the numbers only, never at the suffix.
class Version {
public:
    Version();
    explicit Version(const std::wstring& text);

    std::wstring toString() const;
    // toString(), with a leading "0.0" shown as "empty".
    std::wstring toDisplayString() const;
    bool isEmpty() const;
    const std::wstring& suffix() const { return suffix_; }
    const std::vector<int32_t>& components() const { return components_; }

    bool operator==(const Version& other) const { return components_ == other.components_; }
    bool operator!=(const Version& other) const { return !(*this == other); }
    bool operator<(const Version& other) const;
    bool operator>(const Version& other) const { return other < *this; }
    bool operator<=(const Version& other) const { return *this == other || *this < other; }
    bool operator>=(const Version& other) const { return *this == other || *this > other; }

private:
    std::vector<int32_t> components_;
    std::wstring suffix_;
};

} // namespace Vantor
