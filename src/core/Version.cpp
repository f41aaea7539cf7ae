#include "core/Version.h"

#include "core/config/Logger.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace Vantor {

namespace {

const std::wstring kEmptyWord = L"empty";

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Like the C library's conversion to a long on a 32-bit platform: a run too
// large saturates at the largest 32-bit value.
int32_t toComponent(std::wstring_view digits)
{
    int64_t value = 0;
    for (wchar_t c : digits) {
        value = value * 10 + (c - L'0');
        if (value > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

} // namespace

Version::Version() : components_{0, 0} {}

Version::Version(const std::wstring& text)
{
    std::wstring rest = text;
    const size_t word = rest.find(kEmptyWord);
    if (word != std::wstring::npos)
        rest.replace(word, kEmptyWord.size(), L"0.0");

    // One pass with a read position: a server may send any text as a
    // version, and erasing each number from the front would take time
    // quadratic in its length.
    size_t position = 0;
    while (position < rest.size() && isDigit(rest[position])) {
        const size_t runEnd = std::find_if_not(rest.begin() + position, rest.end(), isDigit) - rest.begin();
        components_.push_back(toComponent(std::wstring_view(rest).substr(position, runEnd - position)));
        position = runEnd;
        size_t dots = 0;
        while (position < rest.size() && dots < 5 && rest[position] == L'.') {
            ++position;
            ++dots;
        }
    }
    rest.erase(0, position);

    if (components_.empty()) {
        LOG_WARN(L"'%s' is not a valid version. Defaulting to EMPTY", text);
        components_ = {0, 0};
        return;
    }
    suffix_ = rest;
    while (components_.size() >= 3 && components_.back() == 0)
        components_.pop_back();
    if (components_.size() == 1)
        components_.push_back(0);
}

std::wstring Version::toString() const
{
    std::wstring text;
    for (size_t i = 0; i < components_.size(); ++i) {
        if (i > 0)
            text += L'.';
        text += std::to_wstring(components_[i]);
    }
    return text + suffix_;
}

std::wstring Version::toDisplayString() const
{
    std::wstring text = toString();
    if (text.compare(0, 3, L"0.0") == 0)
        text.replace(0, 3, kEmptyWord);
    return text;
}

bool Version::isEmpty() const
{
    return suffix_.empty() && std::all_of(components_.begin(), components_.end(), [](int32_t c) { return c == 0; });
}

bool Version::operator<(const Version& other) const
{
    return std::lexicographical_compare(components_.begin(), components_.end(), other.components_.begin(),
                                        other.components_.end());
}

} // namespace Vantor
